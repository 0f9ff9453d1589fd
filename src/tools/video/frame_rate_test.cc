// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/frame_rate.h"

#include <gtest/gtest.h>

namespace quillon::video {
namespace {

// Pins down the parsing of frame rates and the exactness of tick counts. The parsing cases run
// through one table, in which a numerator of 0 marks text that must be refused, and the tick cases
// compare with values worked out by hand.
TEST(FrameRateTest, ReadsFractionsDecimalsAndNtscRates) {
  struct Case {
    const char* text;
    std::int64_t numerator, denominator;  // 0: refused
  };
  const Case cases[] = {
      {"25", 25, 1},          {"30000/1001", 30000, 1001}, {"60/2", 30, 1},  {"29.97", 30000, 1001},
      {"23.976", 24000, 1001}, {"59.94", 60000, 1001},     {"12.5", 25, 2}, {"1000", 1000, 1},
      {"0", 0, 0},            {"1001/0", 0, 0},            {"1/2/3", 0, 0}, {"-1", 0, 0},
      {"1000.5", 0, 0},       {"", 0, 0},                  {".", 0, 0},     {"15.", 15, 1},
  };
  // "60/2" checks the reduction to lowest terms, "1000" and "1000.5" lie on either side of the
  // upper limit, and "15." shows that a point without decimals is accepted.
  for (const Case& c : cases) {
    const std::optional<FrameRate> rate = parse_frame_rate(c.text);
    if (c.numerator == 0) {
      EXPECT_FALSE(rate) << c.text;
      continue;
    }
    ASSERT_TRUE(rate) << c.text;
    EXPECT_EQ(rate->numerator, c.numerator) << c.text;
    EXPECT_EQ(rate->denominator, c.denominator) << c.text;
  }
}

TEST(FrameRateTest, TicksAreExact) {
  const FrameRate ntsc{30000, 1001};
  EXPECT_EQ(ntsc.ticks_rounded(1, 90000), 3003);
  // A million frames on, the result is still exactly a million steps of 3003, where a rounded step
  // would have drifted.
  EXPECT_EQ(ntsc.ticks_rounded(1000000, 90000), 3003000000);
  EXPECT_EQ(ntsc.ticks_floor(3, 1000), 100);  // 100.1 ms
  const FrameRate seven{7, 1};
  EXPECT_EQ(seven.ticks_rounded(1, 90000), 12857);  // 12857.14
  EXPECT_EQ(seven.ticks_rounded(3, 90000), 38571);  // 38571.43
}

}  // namespace
}  // namespace quillon::video
