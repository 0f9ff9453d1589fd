// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/link_settings.h"

#include <cmath>

namespace quillon::channel {

namespace {

// Maps the names of bearers and codes to settings and validates a complete LinkSettings. The
// lookups return nullopt for an unknown name, while check_settings returns a message for the first
// value it rejects and an empty string when all its checks pass. It looks at the values alone, so
// a preset altered afterwards is held to the same limits as settings given one by one.
struct CodeName {
  Code code;
  const char* name;
};

constexpr CodeName kCodes[] = {
    {Code::kTurbo, "turbo"},
    {Code::kConvolutionalHalf, "conv-1/2"},
    {Code::kConvolutionalThird, "conv-1/3"},
    {Code::kNone, "none"},
};

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

// The data rate in kbit/s is block_bits * blocks_per_tti / tti_ms: 244 / 20 = 12.2, 1280 / 20 =
// 64, 1440 * 2 / 20 = 144 and 960 * 4 / 10 = 384. The initialisers are positional, so they depend
// on the field order of TransportFormat.
std::optional<TransportFormat> bearer_format(const std::string& bearer) {
  if (bearer == "12.2k") return TransportFormat{244, 1, 20, 16, Code::kConvolutionalThird, 1.0};
  if (bearer == "64k") return TransportFormat{1280, 1, 20, 16, Code::kTurbo, 1.0};
  if (bearer == "144k") return TransportFormat{1440, 2, 20, 16, Code::kTurbo, 1.0};
  if (bearer == "384k") return TransportFormat{960, 4, 10, 16, Code::kTurbo, 1.0};
  return std::nullopt;
}

std::optional<Code> parse_code(const std::string& name) {
  for (const CodeName& c : kCodes) {
    if (name == c.name) return c.code;
  }
  return std::nullopt;
}

std::string check_settings(const LinkSettings& s) {
  const TransportFormat& f = s.format;
  if (f.block_bits < 1 || f.block_bits > 100000) return "--block-bits must be between 1 and 100000";
  if (f.blocks_per_tti < 1 || f.blocks_per_tti > 64) return "--blocks-per-tti must be between 1 and 64";
  if (f.tti_ms != 10 && f.tti_ms != 20 && f.tti_ms != 40 && f.tti_ms != 80) {
    return "--tti-ms must be 10, 20, 40 or 80";
  }
  if (!is_crc_size(f.crc_bits)) return "--crc must be 0, 8, 12, 16 or 24";
  if (!within(f.rate_match, 0.5, 8.0)) return "--rate-match must be between 0.5 and 8";
  if (!within(s.speed_kmh, 0.0, 1000.0)) return "--speed-kmh must be between 0 and 1000";
  if (!within(s.carrier_mhz, 1.0, 100000.0)) return "--carrier-mhz must be between 1 and 100000";
  if (!within(s.ebn0_db, -50.0, 100.0)) return "--ebn0-db must be between -50 and 100";
  if (s.turbo_iterations < 1 || s.turbo_iterations > 64) {
    return "--turbo-iterations must be between 1 and 64";
  }
  // The checks below concern power control and are skipped without it; ebn0_db above is checked in
  // both modes.
  if (!s.power_control) return "";
  if (!within(s.target_bler, 1e-6, 0.5)) return "--target-bler must be between 0.000001 and 0.5";
  const double step = s.inner.step_db;
  // These four steps are exactly representable in binary, so comparing doubles with != is reliable
  // here.
  if (step != 0.5 && step != 1.0 && step != 1.5 && step != 2.0) {
    return "--tpc-step-db must be 0.5, 1, 1.5 or 2";
  }
  if (!within(s.inner.command_error, 0.0, 0.5)) return "--tpc-error must be between 0 and 0.5";
  if (s.inner.delay_slots != 1 && s.inner.delay_slots != 2) return "--pc-delay-slots must be 1 or 2";
  if (!within(s.inner.max_power_db, 0.0, 60.0)) return "--power-range-db must be between 0 and 120";
  if (!within(s.outer_step_db, 0.01, 10.0)) return "--olpc-step-db must be between 0.01 and 10";
  if (!within(s.initial_ebn0_db, -20.0, 40.0)) return "--initial-ebn0-db must be between -20 and 40";
  return "";
}

}  // namespace quillon::channel
