// SPDX-License-Identifier: GPL-3.0-or-later
// A dedicated channel simulated TTI by TTI: random transport blocks get their
// CRC, are concatenated, segmented, coded, rate matched and interleaved over
// the TTI's radio frames, sent as QPSK (or BPSK) symbols over the fading
// channel and the ideal Rake, and decoded; the residual errors of each
// block's data bits are the link's bit-error pattern.
//
// With Gray-mapped QPSK every bit rides one quadrature, so after maximum
// ratio combining with perfect estimates a bit's soft value is
// 4 g x + sqrt(8 g) n: x = +1 for a 0 and -1 for a 1, n standard normal, g
// the bit's Ec/N0 (transmit power times the combined gain sum |h_l|^2). The
// SIR is that Ec/N0 per channel bit; the Eb/N0 is per data bit.
#ifndef QUILLON_TOOLS_CHANNEL_WCDMA_LINK_H_
#define QUILLON_TOOLS_CHANNEL_WCDMA_LINK_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/channel/code_blocks.h"
#include "tools/channel/convolutional_code.h"
#include "tools/channel/crc.h"
#include "tools/channel/fading_channel.h"
#include "tools/channel/gaussian.h"
#include "tools/channel/link_settings.h"
#include "tools/channel/power_control.h"
#include "tools/channel/rate_matching.h"
#include "tools/channel/turbo_code.h"
#include "tools/common/random.h"

namespace quillon::channel {

struct BlockResult {
  std::uint64_t tti = 0;
  int block = 0;
  bool crc_passed = true;
  int bit_errors = 0;        // among the block's data bits
  double ebn0_db = 0.0;      // mean received Eb/N0 over the TTI
  double sir_target_db = 0.0;  // in force during the TTI (power control), else the fixed SIR
  double tx_power_db = 0.0;    // mean transmit power over the TTI, dB over the nominal
};

// The received SIR of every slot so far, in dB: how much of the fading the
// power control leaves.
struct SlotSirStatistics {
  std::uint64_t slots = 0;
  double sum_db = 0.0;
  double sum_squares_db = 0.0;
  double deviation_db() const;
};

class WcdmaLink {
 public:
  // REQUIRES: check_settings(settings) is empty.
  explicit WcdmaLink(const LinkSettings& settings);

  // Simulates the next TTI: appends the error bit (sent XOR decoded) of each
  // block's data bits to *errors, block after block, and one result per block.
  void next_tti(Bits* errors, std::vector<BlockResult>* results);
  const SlotSirStatistics& slot_sir() const { return slot_sir_; }

 private:
  // Sends the TTI's channel bits; sets soft_ (coded order) and the TTI's figures.
  void transmit(const Bits& channel_bits, double* mean_sir, double* mean_power_db);
  // Decodes code block c of soft_ into decoded_, early stop checking `sent`.
  void decode_block(std::size_t c, const std::vector<Bits>& sent);

  LinkSettings settings_;
  Crc crc_;
  CodeBlockLayout layout_;
  std::size_t with_crc_ = 0;  // bits of a transport block with its CRC
  std::size_t bits_per_frame_ = 0;
  PositionMap tx_map_;            // channel bit i of the TTI carries coded bit tx_map_[i]
  double ebn0_per_sir_ = 1.0;     // Eb/N0 = SIR times this
  double nominal_sir_ = 1.0;      // Ec/N0 of a channel bit at nominal power and unit gain
  tools::Random data_random_, noise_random_, command_random_;
  Gaussian noise_;
  FadingChannel fading_;
  std::optional<InnerLoop> inner_;
  std::optional<OuterLoop> outer_;
  std::optional<ConvolutionalCode> convolutional_;
  TurboCode turbo_;
  std::uint64_t tti_ = 0;
  std::vector<float> soft_;       // soft values of the TTI's coded bits
  Bits decoded_;                  // the TTI's decoded code block bits, concatenated
  std::vector<double> gains_;
  SlotSirStatistics slot_sir_;
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_WCDMA_LINK_H_
