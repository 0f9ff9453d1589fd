// SPDX-License-Identifier: GPL-3.0-or-later
// What a simulated dedicated channel is made of: the transport format (blocks,
// CRC, code, rate matching, TTI), the modulation, the propagation, and either
// a fixed Eb/N0 or power control towards a target BLER. The bearers 12.2k,
// 64k, 144k and 384k are presets of the transport format.
#ifndef QUILLON_TOOLS_CHANNEL_LINK_SETTINGS_H_
#define QUILLON_TOOLS_CHANNEL_LINK_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tools/channel/code_blocks.h"
#include "tools/channel/crc.h"
#include "tools/channel/fading_channel.h"
#include "tools/channel/power_control.h"

namespace quillon::channel {

struct TransportFormat {
  int block_bits = 1280;    // B, data bits of a transport block
  int blocks_per_tti = 1;   // M
  int tti_ms = 20;          // 10, 20, 40 or 80
  int crc_bits = 16;        // 0, 8, 12, 16 or 24
  Code code = Code::kTurbo;
  double rate_match = 1.0;  // bits after rate matching per coded bit: < 1 punctures, > 1 repeats
};

// The preset of a bearer ("12.2k", "64k", "144k", "384k").
std::optional<TransportFormat> bearer_format(const std::string& bearer);
std::optional<Code> parse_code(const std::string& name);  // turbo, conv-1/2, conv-1/3, none

struct LinkSettings {
  TransportFormat format;
  bool qpsk = true;  // else BPSK
  Propagation propagation = Propagation::kAwgn;
  double speed_kmh = 3.0;
  double carrier_mhz = 2140.0;
  // Fixed transmission: the mean received Eb/N0 per data bit.
  double ebn0_db = 0.0;
  // Power control instead of a fixed Eb/N0.
  bool power_control = false;
  double target_bler = 0.01;
  double outer_step_db = 0.5;
  double initial_ebn0_db = 0.0;  // the outer loop's first target, as the Eb/N0 it gives
  InnerLoopSettings inner;
  int turbo_iterations = 8;
  bool early_stop = false;
  bool log_map = false;
  std::uint64_t seed = 1;
};

// Empty when the settings make a link, else what is wrong, naming the option.
std::string check_settings(const LinkSettings& settings);

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_LINK_SETTINGS_H_
