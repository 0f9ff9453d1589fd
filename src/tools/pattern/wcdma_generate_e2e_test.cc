// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of quillon-pattern generate --model wcdma and info
// --block-bits, each in a fresh scratch directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using quillon::testing::words;

// Unlike a fixture method, this takes the directory as an argument, so a test can use a new one
// for each case.
RunResult pattern_tool(const ScratchDir& dir, const std::string& args) {
  return quillon::testing::run_tool(dir, "quillon-pattern", words(args));
}

TEST(PatternToolWcdmaEndToEndTest, WritesThePatternAndTheBlockTableAndInfoGivesTheBler) {
  ScratchDir dir;
  // One second at 64 kbit/s is 64000 bits, that is 8000 bytes or 50 blocks of 1280 bits. The fixed
  // seed keeps the number of failed blocks the same from run to run.
  const RunResult made = pattern_tool(
      dir, "generate --model wcdma --bearer 64k --propagation pedestrian-a --speed-kmh 3 "
           "--power-control --target-bler 0.1 --early-stop --seconds 1 --seed 9 -o p.bin --blocks-csv b.csv");
  ASSERT_EQ(made.exit_status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_NE(made.err.find("wrote 8000 bytes to p.bin: 50 blocks of 1280 bits"), std::string::npos) << made.err;
  const auto files = dir.files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("p.bin").size(), 8000u);  // 1 s of 64 kbit/s
  const std::vector<std::string> rows = quillon::testing::text_lines(files.at("b.csv"));
  // A header and one row for each of the 50 blocks.
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], "tti,block,crc_passed,bit_errors,ebn0_db,sir_target_db,tx_power_db");
  int failed = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    int tti, block, passed;
    // The first three columns are enough here, and sscanf ignores the rest of the row. It must
    // stop the test on a short row, since the integers would then be unset.
    ASSERT_EQ(std::sscanf(rows[i].c_str(), "%d,%d,%d", &tti, &block, &passed), 3) << rows[i];
    failed += passed == 0;
  }
  const RunResult info = pattern_tool(dir, "info p.bin --block-bits 1280");
  ASSERT_EQ(info.exit_status, 0) << info.err;
  // The block size has to be passed again, and must be the 1280 that generate reported for the
  // blocks to line up.
  EXPECT_NE(info.out.find("blocks:                 50 of 1280 bits from bit 0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("block error rate:       "), std::string::npos);
  // At a target of 0.1 about 5 of the 50 blocks should fail. Having none would mean that the table
  // does not show the failures.
  EXPECT_GT(failed, 0);
}

TEST(PatternToolWcdmaEndToEndTest, RefusesIncompleteOrContradictoryLinks) {
  // Goes after the arguments of each row. The row with --blocks-csv p.bin is refused because this
  // already names p.bin as the pattern.
  const std::string size = " --bytes 100 -o p.bin";
  // Most rows are a complete link with one thing missing, out of place or out of range. They use
  // awgn because it needs no speed, which would otherwise be the first complaint. "nan" parses as
  // a number, so it takes a range check to refuse it. The uniform row tests the reverse: a link
  // option on another model.
  const struct {
    std::string args;
    const char* message;
  } kCases[] = {
      {"--model wcdma --propagation awgn --ebn0-db 3", "needs --bearer"},
      {"--model wcdma --bearer 64k --ebn0-db 3", "needs --propagation"},
      {"--model wcdma --bearer 64k --propagation vehicular-a --ebn0-db 3", "needs --speed-kmh"},
      {"--model wcdma --bearer 64k --propagation awgn", "either --ebn0-db or --power-control"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --power-control --target-bler 0.01",
       "either --ebn0-db or --power-control"},
      {"--model wcdma --bearer 64k --propagation awgn --power-control", "needs --target-bler"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --tpc-error 0.1", "--tpc-error needs --power-control"},
      {"--model wcdma --bearer 64k --propagation awgn --power-control --target-bler 0.01 --tpc-step-db 0.7",
       "--tpc-step-db must be 0.5, 1, 1.5 or 2"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --tti-ms 30", "--tti-ms must be 10, 20, 40 or 80"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --crc 7", "--crc must be 0, 8, 12, 16 or 24"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --rate-match 0.1", "--rate-match must be"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db nan", "--ebn0-db must be"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --ber 0.1", "--ber does not apply"},
      {"--model uniform --ber 0.1 --speed-kmh 3", "--speed-kmh applies only to --model wcdma"},
      {"--model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --blocks-csv p.bin", "p.bin"},
      {"--model wcdma --bearer 9k --propagation awgn --ebn0-db 3", "--bearer"},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    const RunResult run = pattern_tool(dir, "generate " + c.args + size);
    // The exact status is left open, since the table mixes errors of the command line with refused
    // values.
    EXPECT_NE(run.exit_status, 0) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_TRUE(dir.files().empty()) << c.args;
  }
  // Kept out of the table because its rows get --bytes, which excludes the --seconds needed here.
  // The rate comes from the bearer, so --kbps is refused even when it agrees with it.
  ScratchDir dir;
  const RunResult seconds = pattern_tool(
      dir, "generate --model wcdma --bearer 64k --propagation awgn --ebn0-db 3 --seconds 1 --kbps 64 -o p.bin");
  EXPECT_NE(seconds.err.find("--kbps does not apply to --model wcdma"), std::string::npos) << seconds.err;
}

// The block table and the pattern must be two files, also when one name is
// a link to the other that does not exist yet: the table, committed last,
// would otherwise leave no pattern.
TEST(PatternToolWcdmaEndToEndTest, RefusesABlockTableThatIsThePattern) {
  ScratchDir dir;
  // The target is relative, so it means p.bin beside the link. Comparing the two names as text
  // would not show that they are one file.
  ASSERT_EQ(::symlink("p.bin", dir.path_of("b.csv").c_str()), 0);
  const RunResult run = pattern_tool(dir,
                                     "generate --model wcdma --bearer 64k --propagation awgn "
                                     "--ebn0-db 3 --bytes 100 -o p.bin --blocks-csv b.csv");
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("are the same file"), std::string::npos) << run.err;
  // No pattern may have been written through either name. The link was made by the test, so this
  // counts on files() leaving out a link without a target.
  EXPECT_TRUE(dir.files().empty());
}

// The size comes from --bytes, or from --seconds at the bearer's rate:
// the messages name no --kbps, which the link does not take.
TEST(PatternToolWcdmaEndToEndTest, SizeMessagesSpeakOfTheBearersRate) {
  // Complete except for the size, so each case below fails on the size alone.
  const std::string link =
      "generate --model wcdma --bearer 64k --propagation awgn --ebn0-db 3 -o p.bin";
  // The newline ending each message is part of the match: it rules out the longer wording of the
  // other models, which goes on to --kbps. 1e9 s at 64 kbit/s is 8e12 bytes, far over the limit.
  const struct {
    std::string args;
    std::string error;
  } kCases[] = {
      {"", "give the size: --bytes N or --seconds S\n"},
      {" --seconds -1", "--seconds must be a positive number\n"},
      {" --seconds 1e9",
       "--seconds 1e+09 at the bearer's 64 kbit/s is more than the simulator reads (at most "
       "2147483647 bytes)\n"},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    const RunResult run = pattern_tool(dir, link + c.args);
    EXPECT_NE(run.exit_status, 0) << c.args;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.args << "\n" << run.err;
    // Covers the whole of standard error, not just the message matched above.
    EXPECT_EQ(run.err.find("--kbps"), std::string::npos) << run.err;
  }
}

}  // namespace
