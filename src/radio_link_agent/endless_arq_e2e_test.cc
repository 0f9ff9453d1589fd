// SPDX-License-Identifier: GPL-3.0-or-later
// Fully-persistent ARQ under patterns that no queued frame can ever pass: the
// run ends with its error on the first pass that proves it, and never sooner.
// Frames of 320 bits use 40 pattern bytes; with a pattern of L bytes the run
// gives up once more than 4 * L / gcd(40, L) passes in a row were idle.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

const std::string kStillFull =
    "PACKET-DATA-AGENT: end of input file input.rtp has already been reached before\n"
    "RADIO-LINK-AGENT: no more data available for transmission - but retransmission buffer still "
    "full\n";

ParameterFile fully_persistent() {
  ParameterFile parameters;
  parameters.bitrate = "32";
  parameters.frame_size = "320";
  parameters.acknowledged = "y";
  parameters.fully_persistent = "y";
  parameters.max_retransmissions = std::nullopt;
  return parameters;
}

// Everything the log holds after the last init line.
std::string run_part_of_log(const std::string& log) {
  const std::string last_init = "RADIO-LINK-AGENT: end initialization process\n";
  const std::size_t at = log.find(last_init);
  return at == std::string::npos ? log : log.substr(at + last_init.size());
}

TEST(EndlessArqEndToEndTest, HopelessPatternsEndTheRunRightAtTheBound) {
  struct Case {
    const char* name;
    std::string pattern;
    int dummies;  // pass 0 sends the packet, then dummies and resends alternate
  };
  std::string cadence(80, '\0');  // the resends (even passes) always meet the hit half
  for (int i = 0; i < 40; ++i) cadence[static_cast<std::size_t>(i)] = '\x01';
  const Case cases[] = {
      // bound 4 * 60 / 20 = 12: error after pass 13, the 7th dummy
      {"every frame hit, 60-byte pattern", std::string(60, '\x01'), 7},
      // bound 4 * 41 / 1 = 164: error after pass 165, the 83rd dummy
      {"every frame hit, 41-byte pattern", std::string(41, '\x01'), 83},
      // bound 4 * 80 / 40 = 8: error after pass 9, the 5th dummy
      {"hits in step with the resends", cadence, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("params.txt", fully_persistent().text());
    dir.write("pattern.bin", c.pattern);
    dir.write("input.rtp", rtp_stream({{18, 0, ""}}));
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "!!error in module RADIO-LINK-AGENT: the frames waiting for retransmission can never "
              "pass the error pattern - fully-persistent ARQ cannot finish the run\n");
    std::string expected_run_log =
        "PACKET-DATA-AGENT: end of input file input.rtp has been reached\n"
        "RADIO-LINK-AGENT: no more data available for transmission - perform (virtual) stuffing "
        "on frame at time 0\n";
    for (int i = 0; i < c.dummies; ++i) expected_run_log += kStillFull;
    EXPECT_EQ(run_part_of_log(dir.read("log.txt").value_or("")), expected_run_log);
    EXPECT_EQ(dir.read("statistics.txt"), "");
    EXPECT_EQ(dir.read("output.rtp"), "");
    EXPECT_FALSE(dir.read("data.txt").has_value());
  }
}

TEST(EndlessArqEndToEndTest, LongButFiniteRunOfFailedResendsFinishes) {
  // 41-byte pattern, only byte 1 hit: frame p starts at byte -p mod 41 and
  // misses only byte -p - 1, so only passes 39 (a dummy) and 80 (a resend) are
  // clean. 79 idle passes in a row, fewer than the bound 164 but more than the
  // pattern's 41 positions; the resend of pass 80 arrives at 810 ms.
  ScratchDir dir;
  std::string pattern(41, '\0');
  pattern[1] = '\x01';
  dir.write("params.txt", fully_persistent().text());
  dir.write("pattern.bin", pattern);
  dir.write("input.rtp", rtp_stream({{18, 0, ""}}));
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("output.rtp"), rtp_stream({{18, 810, ""}}));
  const std::string statistics = dir.read("statistics.txt").value_or("");
  for (const char* line : {"number of erroneous frames:                    79\n",
                           "total number of radio link frames transmitted:          81\n",
                           "number of retransmissions:                              40\n",
                           "number of dummy frames:                                 40\n",
                           "total simulation time: 810 ms\n"}) {
    EXPECT_NE(statistics.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(dir.read("data.txt"), "25920\t0.000000e+000\t810\t");
}

}  // namespace
}  // namespace quillon::testing
