// SPDX-License-Identifier: GPL-3.0-or-later
// A quillon run over a link-level pattern: on the 64k bearer with power
// control at a 1 % BLER target, a radio link frame of 1280 bits is one
// transport block, so about 1 % of the frames are lost in unacknowledged mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

double statistic_after(const std::string& text, const std::string& section, const std::string& label) {
  const std::size_t at = text.find(label, text.find(section));
  if (at == std::string::npos) return -1.0;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(PatternToolWcdmaQuillonTest, OnePercentTargetLosesAboutOnePercentOfFrames) {
  ScratchDir dir;
  const RunResult made = quillon::testing::run_tool(
      dir, "quillon-pattern",
      quillon::testing::words("generate --model wcdma --bearer 64k --propagation vehicular-a --speed-kmh 120 "
                              "--power-control --target-bler 0.01 --early-stop --seconds 60 --seed 4 -q -o pattern.bin"));
  ASSERT_EQ(made.exit_status, 0) << made.err;
  // 100-byte packets every 20 ms for 50 s: 40 kbit/s on a 64 kbit/s link.
  std::vector<quillon::testing::RecordSpec> records;
  for (int i = 0; i < 2500; ++i) records.push_back({100, 20 * i, ""});
  dir.write("input.rtp", quillon::testing::rtp_stream(records));
  quillon::testing::ParameterFile parameters;
  parameters.frame_size = "1280";
  parameters.bitrate = "64";
  parameters.acknowledged = "n";
  dir.write("params.txt", parameters.text());
  const RunResult run = quillon::testing::run_quillon(dir, {"params.txt"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string statistics = dir.read("statistics.txt").value_or("");
  const double frames = statistic_after(statistics, "LOSS-GENERATOR", "total number of frames transmitted:");
  const double frame_error_rate = statistic_after(statistics, "LOSS-GENERATOR", "frame error rate:");
  EXPECT_GT(frames, 2000) << statistics;
  EXPECT_GT(frame_error_rate, 0.005) << statistics;
  EXPECT_LT(frame_error_rate, 0.02) << statistics;
}

}  // namespace
