// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link agent's statistics block and its value in "data.txt".
#include <gtest/gtest.h>

#include <cstdio>

#include "radio_link_agent/radio_link_agent.h"
#include "support/link_fixtures.h"

namespace quillon::testing {
namespace {

// Drives a bench link through a known mix of data and dummy frames, then compares the printed
// block with rates worked out by hand. Bits per millisecond equal kbit/s: 25 * 320 / 250 = 32,
// with 2 header bytes off each frame 25 * 304 / 250 = 30.4, and 960 / 250 = 3.84.
TEST(LinkStatisticsTest, TwentyFiveFramesOf320BitsOver250Ms) {
  // One SDU of 120 bytes in four clean frames, then 21 dummy frames.
  LinkBench bench({{128, 0, ""}, {20, 1000, ""}}, LinkSettings{});
  // The second record keeps the input from being exhausted, so the sender fills the idle intervals
  // with dummy frames instead of reporting the end.
  for (int i = 0; i < 25; ++i) bench.pass(false);
  ASSERT_EQ(bench.link_state().current_time_ms(), 250);
  ASSERT_EQ(bench.link_state().counts().correct_data_bits, 960);

  std::FILE* statistics = std::fopen(bench.dir.path_of("statistics.txt").c_str(), "w");
  ASSERT_NE(statistics, nullptr);
  {
    // The summary file is looked for in the scratch directory below, so the working directory
    // changes for this block.
    ScopedDirectory in_scratch(bench.dir.path());
    SummaryFile summary;
    bench.link.write_statistics(statistics, summary);
  }
  // Closing flushes the buffered text, which the comparison needs.
  std::fclose(statistics);
  const std::string dashes(76, '-');
  EXPECT_EQ(bench.dir.read("statistics.txt"),
            dashes + "\n" +
                "RADIO-LINK-AGENT: Statistics:\n\n"
                "total number of radio link frames transmitted:          25\n"
                "number of retransmissions:                               0\n"
                "number of dummy frames:                                 21\n\n"
                "total bitrate (including radio link header):                32.000000 kbit/s\n"
                "total net bitrate (excluding radio link header):            30.400000 kbit/s\n"
                "effective net bitrate (including only correct data bits):   3.840000 kbit/s\n" +
                dashes + "\n" + "total simulation time: 250 ms\n" + dashes + "\n");
  EXPECT_EQ(bench.dir.read("data.txt"), "250\t");
}

}  // namespace
}  // namespace quillon::testing
