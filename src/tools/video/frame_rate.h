// SPDX-License-Identifier: GPL-3.0-or-later
// Frame rates as exact fractions, so that 30000/1001 frames/s gives RTP steps
// of exactly 3003 ticks at 90 kHz, and their text in options and messages.
#ifndef QUILLON_TOOLS_VIDEO_FRAME_RATE_H_
#define QUILLON_TOOLS_VIDEO_FRAME_RATE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillon::video {

struct FrameRate {
  std::int64_t numerator = 0;  // frames per `denominator` seconds
  std::int64_t denominator = 1;
  bool valid() const { return numerator > 0 && denominator > 0; }
  double frames_per_second() const {
    return static_cast<double>(numerator) / static_cast<double>(denominator);
  }
  // The time of frame `index` in units of 1/`clock_hz` s: rounded to the
  // nearest, or the largest not after it. REQUIRES: valid(), index >= 0.
  std::int64_t ticks_rounded(std::int64_t index, std::int64_t clock_hz) const;
  std::int64_t ticks_floor(std::int64_t index, std::int64_t clock_hz) const;
};

// The fraction in lowest terms. REQUIRES: both positive.
FrameRate reduced(std::int64_t numerator, std::int64_t denominator);

// Reads "30000/1001", "25" or "29.97". A decimal within 0.01 % of an NTSC
// rate (k * 1000/1001 for a whole k: 23.976, 29.97, 59.94) means that rate;
// any other decimal is taken exactly. Rates must lie in (0, 1000].
std::optional<FrameRate> parse_frame_rate(const std::string& text);

// A frame rate for messages: "15", "29.97".
std::string frame_rate_text(double frames_per_second);
std::string frame_rate_text(FrameRate rate);

// Within 0.1 % of each other.
bool frame_rates_match(double a, double b);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_FRAME_RATE_H_
