// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/wcdma_options.h"

namespace quillon::pattern_models {

// Registers the wcdma options on a CLI11 app and turns the parsed values into
// channel::LinkSettings. add_wcdma_options binds each option to a field of WcdmaArgs and keeps
// handles to those whose presence matters; parsing fills the fields, and wcdma_settings then
// starts from the bearer preset, applies the overrides and refuses combinations that do not fit.
// The sweep entry point, wcdma_settings_of, goes through the same registration and the same checks
// with an app of its own. The order is fixed: register, parse, then build the settings.
const char* const kWcdmaHelp =
    "  wcdma            the residual errors of a simulated UMTS dedicated channel:\n"
    "                   --bearer 12.2k|64k|144k|384k presets the transport format\n"
    "                   (--block-bits, --blocks-per-tti, --tti-ms, --crc, --code,\n"
    "                   --rate-match override it); --propagation and --speed-kmh\n"
    "                   set the fading; then either --ebn0-db, or --power-control\n"
    "                   with --target-bler. The pattern holds each transport block's\n"
    "                   data bits in turn, so a frame of --block-bits bits sees one\n"
    "                   block; --seconds counts seconds of the bearer's data rate.\n"
    "                   See docs/channel.md.";

// CLI11 writes into the fields of *a while parsing, so *a must stay at the same address until the
// parse is over. The stored option pointers belong to g and are usable only while it lives.
void add_wcdma_options(CLI::App* g, WcdmaArgs* a) {
  // Passes the option through after recording it, so that a call can be chained with check() or
  // stored as a handle.
  auto add = [&](CLI::Option* option) {
    a->options.push_back(option);
    return option;
  };
  // The IsMember lists for bearer, code and propagation guard the untested dereferences in
  // wcdma_settings. A name added here must also be known to channel::bearer_format, parse_code or
  // parse_propagation.
  add(g->add_option("--bearer", a->bearer, "wcdma: bearer preset (12.2k, 64k, 144k, 384k)"))
      ->check(CLI::IsMember({"12.2k", "64k", "144k", "384k"}));
  // The handle is kept because the field alone cannot tell "not given" from a given value equal to
  // its default.
  a->block_bits_option = add(g->add_option("--block-bits", a->block_bits, "wcdma: data bits of a transport block"));
  a->blocks_per_tti_option = add(g->add_option("--blocks-per-tti", a->blocks_per_tti, "wcdma: transport blocks a TTI"));
  a->tti_option = add(g->add_option("--tti-ms", a->tti_ms, "wcdma: TTI, 10, 20, 40 or 80 ms"));
  a->crc_option = add(g->add_option("--crc", a->crc_bits, "wcdma: CRC bits, 0, 8, 12, 16 or 24"));
  a->code_option = add(g->add_option("--code", a->code, "wcdma: turbo, conv-1/2, conv-1/3 or none"))
                       ->check(CLI::IsMember({"turbo", "conv-1/2", "conv-1/3", "none"}));
  a->rate_match_option = add(g->add_option(
      "--rate-match", a->rate_match, "wcdma: channel bits per coded bit, <1 punctures, >1 repeats (default 1)"));
  // wcdma_settings takes every value but "qpsk" as BPSK, so this check is what stops a
  // misspelling.
  add(g->add_option("--modulation", a->modulation, "wcdma: qpsk (default) or bpsk"))
      ->check(CLI::IsMember({"qpsk", "bpsk"}));
  add(g->add_option("--propagation", a->propagation,
                    "wcdma: awgn, rayleigh, pedestrian-a, pedestrian-b, vehicular-a, vehicular-b"))
      ->check(CLI::IsMember({"awgn", "rayleigh", "pedestrian-a", "pedestrian-b", "vehicular-a", "vehicular-b"}));
  a->speed_option = add(g->add_option("--speed-kmh", a->speed_kmh, "wcdma: speed of the mobile in km/h"));
  add(g->add_option("--carrier-mhz", a->carrier_mhz, "wcdma: carrier frequency in MHz (default 2140)"));
  a->ebn0_option = add(g->add_option("--ebn0-db", a->ebn0_db, "wcdma: fixed mean Eb/N0 per data bit, dB"));
  add(g->add_flag("--power-control", a->power_control,
                  "wcdma: inner and outer loop power control"));
  a->target_option = add(g->add_option("--target-bler", a->target_bler, "wcdma: the outer loop's target BLER"));
  // target_option is already registered above and only joins the list here, so that it too is
  // refused without --power-control.
  a->power_control_options = {
      a->target_option,
      add(g->add_option("--tpc-step-db", a->tpc_step_db, "wcdma: TPC step, 0.5, 1, 1.5 or 2 dB (default 1)")),
      add(g->add_option("--tpc-error", a->tpc_error, "wcdma: TPC command error probability (default 0.04)")),
      add(g->add_option("--pc-delay-slots", a->pc_delay_slots, "wcdma: power control loop delay, 1 or 2 slots (default 1)")),
      add(g->add_option("--power-range-db", a->power_range_db, "wcdma: transmit power range around nominal, dB (default 40)")),
      add(g->add_option("--olpc-step-db", a->olpc_step_db, "wcdma: outer loop step up after a failed block, dB (default 0.5)")),
      add(g->add_option("--initial-ebn0-db", a->initial_ebn0_db, "wcdma: outer loop's first target as Eb/N0, dB (default 0)")),
  };
  add(g->add_option("--turbo-iterations", a->turbo_iterations, "wcdma: turbo decoder iterations (default 8)"));
  add(g->add_flag("--early-stop", a->early_stop, "wcdma: stop turbo iterations when the CRC passes"));
  add(g->add_flag("--log-map", a->log_map, "wcdma: log-MAP turbo decoding instead of max-log-MAP"));
  a->blocks_csv_option = add(g->add_option("--blocks-csv", a->blocks_csv, "wcdma: write one CSV row per transport block"));
}

// Stops at the first problem. The args must have been through add_wcdma_options, since the option
// handles have no initial value.
std::optional<channel::LinkSettings> wcdma_settings(const WcdmaArgs& a, std::string* error) {
  using channel::LinkSettings;
  if (a.bearer.empty()) {
    *error = "--model wcdma needs --bearer (12.2k, 64k, 144k or 384k)";
    return std::nullopt;
  }
  if (a.propagation.empty()) {
    *error = "--model wcdma needs --propagation";
    return std::nullopt;
  }
  LinkSettings s;
  // The preset comes first, so each override replaces one field and leaves the rest: 64k with
  // --tti-ms 40 keeps the preset's block size, CRC and code.
  s.format = *channel::bearer_format(a.bearer);
  if (tools::given(a.block_bits_option)) s.format.block_bits = a.block_bits;
  if (tools::given(a.blocks_per_tti_option)) s.format.blocks_per_tti = a.blocks_per_tti;
  if (tools::given(a.tti_option)) s.format.tti_ms = a.tti_ms;
  if (tools::given(a.crc_option)) s.format.crc_bits = a.crc_bits;
  if (tools::given(a.code_option)) s.format.code = *channel::parse_code(a.code);
  if (tools::given(a.rate_match_option)) s.format.rate_match = a.rate_match;
  s.qpsk = a.modulation == "qpsk";
  s.propagation = *channel::parse_propagation(a.propagation);
  // A speed of 0 passes if it was typed; only leaving the option out is refused, and only for the
  // fading channels.
  if (s.propagation != channel::Propagation::kAwgn && !tools::given(a.speed_option)) {
    *error = "--propagation " + a.propagation + " needs --speed-kmh";
    return std::nullopt;
  }
  s.speed_kmh = a.speed_kmh;
  s.carrier_mhz = a.carrier_mhz;
  // The two sides are equal when both choices are made or neither is, so one test covers both
  // errors, and one message serves them.
  if (tools::given(a.ebn0_option) == a.power_control) {
    *error = "--model wcdma needs either --ebn0-db or --power-control (with --target-bler), not both";
    return std::nullopt;
  }
  // Options that would have no effect at a fixed Eb/N0 are refused by name rather than ignored.
  if (!a.power_control) {
    for (const CLI::Option* option : a.power_control_options) {
      if (tools::given(option)) {
        *error = option->get_name() + " needs --power-control";
        return std::nullopt;
      }
    }
  } else if (!tools::given(a.target_option)) {
    *error = "--power-control needs --target-bler";
    return std::nullopt;
  }
  s.ebn0_db = a.ebn0_db;
  s.power_control = a.power_control;
  s.target_bler = a.target_bler;
  s.inner.step_db = a.tpc_step_db;
  s.inner.command_error = a.tpc_error;
  s.inner.delay_slots = a.pc_delay_slots;
  // The range is the full width around nominal: 40 dB gives -20 to +20 dB.
  s.inner.min_power_db = -a.power_range_db / 2;
  s.inner.max_power_db = a.power_range_db / 2;
  s.outer_step_db = a.olpc_step_db;
  s.initial_ebn0_db = a.initial_ebn0_db;
  s.turbo_iterations = a.turbo_iterations;
  s.early_stop = a.early_stop;
  s.log_map = a.log_map;
  *error = channel::check_settings(s);
  // An empty string from check_settings means the settings hold, so a successful call also clears
  // *error. The numeric options have no range check at registration.
  if (!error->empty()) return std::nullopt;
  return s;
}

// Bits per millisecond equal kilobits per second: one block of 1280 bits every 20 ms gives 64. The
// cast comes first so that the product and the quotient are computed in double. REQUIRES: tti_ms
// is not 0.
double wcdma_data_kbps(const channel::LinkSettings& s) {
  return static_cast<double>(s.format.blocks_per_tti) * s.format.block_bits / s.format.tti_ms;
}

// Built on the first call from a throwaway registration, so a new option appears here without a
// second list to maintain. Names are copied out because the options die with the local app.
const std::vector<WcdmaOptionName>& wcdma_option_names() {
  static const std::vector<WcdmaOptionName> names = [] {
    CLI::App app;
    WcdmaArgs args;
    add_wcdma_options(&app, &args);
    std::vector<WcdmaOptionName> out;
    for (const CLI::Option* option : args.options) {
      // Drops the leading "--". CLI11 gives a flag an expected minimum of 0 values, which tells it
      // from an option that takes one.
      const std::string name = option->get_name().substr(2);
      if (name != "blocks-csv") out.push_back({name, option->get_expected_min() == 0});
    }
    return out;
  }();
  return names;
}

std::optional<channel::LinkSettings> wcdma_settings_of(
    const std::vector<std::pair<std::string, std::string>>& values, std::string* error) {
  CLI::App app;
  WcdmaArgs args;
  add_wcdma_options(&app, &args);
  std::vector<std::string> words;
  for (const auto& [name, value] : values) {
    // A name that is not a known flag is passed on with its value, which leaves unknown names for
    // the parser to refuse.
    bool flag = false;
    for (const WcdmaOptionName& known : wcdma_option_names()) flag = flag || (name == known.name && known.flag);
    if (flag) {
      // "off" adds no word, as the flags start out false.
      if (value == "on") words.push_back("--" + name);
      else if (value != "off") {
        *error = "--" + name + " takes on or off, not " + value;
        return std::nullopt;
      }
      continue;
    }
    words.push_back("--" + name);
    words.push_back(value);
  }
  try {
    // CLI11's vector overload of parse takes its arguments last first: "--bearer 64k" has to
    // arrive as {"64k", "--bearer"}.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return std::nullopt;
  }
  return wcdma_settings(args, error);
}

}  // namespace quillon::pattern_models
