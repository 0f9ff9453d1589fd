// SPDX-License-Identifier: GPL-3.0-or-later
// The options of `quillon-pattern generate --model wcdma`, and the link
// settings they make: a bearer preset, any transport format option beside it
// overriding the preset, the propagation, and a fixed Eb/N0 or power control.
#ifndef QUILLON_TOOLS_PATTERN_MODELS_WCDMA_OPTIONS_H_
#define QUILLON_TOOLS_PATTERN_MODELS_WCDMA_OPTIONS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/channel/link_settings.h"
#include "tools/common/cli_app.h"

namespace quillon::pattern_models {

extern const char* const kWcdmaHelp;

struct WcdmaArgs {
  std::string bearer, code, propagation, modulation = "qpsk", blocks_csv;
  int block_bits = 0, blocks_per_tti = 0, tti_ms = 0, crc_bits = 0;
  double rate_match = 1.0, speed_kmh = 0.0, carrier_mhz = 2140.0, ebn0_db = 0.0;
  bool power_control = false, early_stop = false, log_map = false;
  double target_bler = 0.01, tpc_step_db = 1.0, tpc_error = 0.04, power_range_db = 40.0;
  double olpc_step_db = 0.5, initial_ebn0_db = 0.0;
  int pc_delay_slots = 1, turbo_iterations = 8;
  std::vector<CLI::Option*> options;  // every option above, to refuse them with other models
  CLI::Option *block_bits_option, *blocks_per_tti_option, *tti_option, *crc_option, *code_option,
      *rate_match_option, *speed_option, *ebn0_option, *target_option, *blocks_csv_option;
  std::vector<CLI::Option*> power_control_options;  // need --power-control
};

void add_wcdma_options(CLI::App* generate, WcdmaArgs* args);

// The link the options describe (seed not set), or nothing and *error.
std::optional<channel::LinkSettings> wcdma_settings(const WcdmaArgs& args, std::string* error);

// The options of the link that a sweep may vary, without their "--": every
// option above but --blocks-csv. Flags take the values "on" and "off".
struct WcdmaOptionName {
  std::string name;
  bool flag;
};
const std::vector<WcdmaOptionName>& wcdma_option_names();

// The link of `--name value` pairs (a flag given "on" is set, "off" not), read
// by the same parser as the command line, so that a sweep's run and
// `quillon-pattern generate --model wcdma` with those options agree.
std::optional<channel::LinkSettings> wcdma_settings_of(
    const std::vector<std::pair<std::string, std::string>>& values, std::string* error);

// Kilobits per second of the link's data bits (blocks x bits per TTI).
double wcdma_data_kbps(const channel::LinkSettings& settings);

}  // namespace quillon::pattern_models

#endif  // QUILLON_TOOLS_PATTERN_MODELS_WCDMA_OPTIONS_H_
