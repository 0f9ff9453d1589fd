// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/frame_rate.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace quillon::video {

namespace {

// Holds frame rates as reduced integer fractions and turns frame indexes into clock ticks with
// 128-bit products, so that rounding errors do not add up along a stream. parse_frame_rate() reads
// a fraction or a decimal, may snap a decimal to an NTSC rate, and checks the range last, on the
// final fraction.
constexpr std::int64_t kLargestRate = 1000;
constexpr std::int64_t kLargestTerm = std::int64_t{1} << 30;  // keeps every product below 2^63

// __extension__ keeps pedantic builds from warning about the non-standard __int128.
__extension__ typedef __int128 Wide;

// index * clock_hz * denominator, wide enough for any index, clock and rate.
Wide scaled(const FrameRate& rate, std::int64_t index, std::int64_t clock_hz) {
  return static_cast<Wide>(index) * clock_hz * rate.denominator;
}

bool parse_whole(std::string_view text, std::int64_t* value) {
  // from_chars stops at the first character that does not fit, so end must be the end of the text:
  // "2/3", left over from "1/2/3", is refused. It accepts a minus sign, which the test for a
  // positive value catches.
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return status == std::errc() && end == text.data() + text.size() && *value > 0;
}

}  // namespace

std::int64_t FrameRate::ticks_rounded(std::int64_t index, std::int64_t clock_hz) const {
  // Adding half the divisor before dividing rounds to the nearest tick, all in integers. At 7
  // frames/s and 90 kHz, frame 1 gives (180000 + 7) / 14 = 12857.
  return static_cast<std::int64_t>((2 * scaled(*this, index, clock_hz) + numerator) / (2 * numerator));
}

std::int64_t FrameRate::ticks_floor(std::int64_t index, std::int64_t clock_hz) const {
  return static_cast<std::int64_t>(scaled(*this, index, clock_hz) / numerator);
}

FrameRate reduced(std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t divisor = std::gcd(numerator, denominator);
  return {numerator / divisor, denominator / divisor};
}

std::optional<FrameRate> parse_frame_rate(const std::string& text) {
  FrameRate rate;
  const std::size_t slash = text.find('/');
  if (slash != std::string::npos) {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    if (!parse_whole(std::string_view(text).substr(0, slash), &numerator) ||
        !parse_whole(std::string_view(text).substr(slash + 1), &denominator) ||
        numerator > kLargestTerm || denominator > kLargestTerm) {
      return std::nullopt;
    }
    rate = reduced(numerator, denominator);
  } else {
    const std::size_t point = text.find('.');
    const std::string digits = point == std::string::npos ? text : text.substr(0, point) + text.substr(point + 1);
    const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
    std::int64_t value = 0;
    // Twelve digits fit easily in 64 bits, and six decimals keep the scale at 1000000 or less.
    if (digits.empty() || decimals > 6 || digits.size() > 12 || !parse_whole(digits, &value)) return std::nullopt;
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals; ++i) scale *= 10;
    rate = reduced(value, scale);
    const double fps = rate.frames_per_second();
    const double ntsc_k = std::round(fps * 1.001);
    // "29.97" is first 2997/100; 29.97 * 1.001 rounds to 30, and 30000/1001 is well within the
    // tolerance, so it replaces the decimal. "12.5" gives 13, whose rate of about 12.987 is too
    // far off. Whole numbers are left out so that "999" is not taken for 1000000/1001.
    if (decimals > 0 && ntsc_k >= 1 && std::fabs(fps - ntsc_k * 1000 / 1001) <= 1e-4 * fps) {
      rate = reduced(static_cast<std::int64_t>(ntsc_k) * 1000, 1001);
    }
  }
  if (!rate.valid() || rate.numerator > kLargestRate * rate.denominator) return std::nullopt;
  return rate;
}

std::string frame_rate_text(double frames_per_second) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", frames_per_second);
  return text;
}

std::string frame_rate_text(FrameRate rate) { return frame_rate_text(rate.frames_per_second()); }

// The tolerance is relative to b, so the order of the arguments matters slightly, and b = 0
// matches nothing but 0.
bool frame_rates_match(double a, double b) { return std::fabs(a - b) <= 0.001 * std::fabs(b); }

}  // namespace quillon::video
