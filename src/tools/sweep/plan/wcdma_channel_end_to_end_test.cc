// SPDX-License-Identifier: GPL-3.0-or-later
// A sweep over the simulated link (--channel wcdma): its options as factors,
// the same experiment from the flags and from a file, and every run's pattern
// made again by quillon-pattern from the run's row of runs.csv.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/e2e.h"
#include "support/sweep/csv_rows.h"
#include "support/sweep/small_sweep.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using testing::csv_rows;
using testing::Row;

// One second of 40-byte packets every 20 ms on 1280-bit frames, unacknowledged.
class LinkSweepTest : public ::testing::Test {
 protected:
  // Puts both inputs into the scratch directory under the names that the tests pass on the command
  // line. The 1280-bit frame agrees with the 64k bearer used below: 64000 bit/s over 20 ms is 1280
  // bits.
  void SetUp() override {
    quillon::testing::ParameterFile parameters;
    parameters.frame_size = "1280";
    dir_.write("params.txt", parameters.text());
    dir_.write("input.rtp", testing::one_second_stream());
  }
  RunResult sweep(std::vector<std::string> args) { return testing::run_sweep(dir_, args); }
  // A file that cannot be read gives an empty string, so two absent files would compare equal; a
  // test that compares files also has to show that one of them has content.
  std::string file(const std::string& name) { return dir_.read(name).value_or(""); }
  ScratchDir dir_;
};

// Uncoded, so that the runs cost little beside the fading and the loops.
const std::vector<std::string> kLink = {
    "--channel", "wcdma", "--bearer", "64k", "--code", "none", "--propagation", "pedestrian-a,vehicular-a",
    "--speed-kmh", "3", "--power-control", "--target-bler", "0.1", "--early-stop", "--replications", "2"};

// Shows that a row of runs.csv carries enough to repeat its run outside the sweep, and that the
// printed experiment file stands for the same experiment as the flags.
TEST_F(LinkSweepTest, EveryRunsPatternIsTheOneQuillonPatternMakesFromItsRow) {
  // The run directories are kept because the loop below reads each run's statistics.txt after the
  // sweep has ended.
  std::vector<std::string> args = {"run", "params.txt", "--out", "flags", "--quiet", "--keep", "all"};
  args.insert(args.end(), kLink.begin(), kLink.end());
  const RunResult result = sweep(args);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto runs = csv_rows(file("flags/runs.csv"));
  const auto plan = csv_rows(file("flags/plan.csv"));
  const auto conditions = csv_rows(file("flags/conditions.csv"));
  // Two propagation values times two replications give four runs; the other link options have a
  // single value each and add no conditions.
  ASSERT_EQ(runs.size(), 4u);
  ASSERT_EQ(plan.size(), 4u);
  // Each run again by hand in a fresh directory: the pattern from the row,
  // then the simulator on the condition's parameter file, same statistics.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Row& row = runs[i];
    EXPECT_EQ(row.at("bearer"), "64k");
    EXPECT_EQ(row.at("power_control"), "on");
    ScratchDir again;
    // Conditions are numbered from 1 in the table while the rows are indexed from 0, so condition
    // 1 is row 0. A number outside the table throws here instead of reading past its end.
    const Row& condition = conditions.at(std::stoul(row.at("condition")) - 1);
    again.write("params.txt", file("flags/" + condition.at("parameter_file")));
    again.write("input.rtp", file("input.rtp"));
    // The values come from the row rather than from kLink, the seed and the byte count included,
    // so a wrong column in runs.csv shows up as different statistics. Power control and early stop
    // are plain switches here, given because kLink turns both on.
    const RunResult made = quillon::testing::run_tool(
        again, "quillon-pattern",
        {"generate", "--model", "wcdma", "--bearer", row.at("bearer"), "--code", row.at("code"),
         "--propagation", row.at("propagation"),
         "--speed-kmh", row.at("speed_kmh"), "--power-control", "--target-bler", row.at("target_bler"),
         "--early-stop", "--seed", row.at("seed"), "--bytes", row.at("pattern_bytes"), "-q", "-o", "p.bin"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const RunResult simulated = quillon::testing::run_program(
        again, {QUILLON_BINARY, "params.txt", "-e", "p.bin", "-i", "input.rtp", "-o", "out.rtp", "-p", "0"});
    ASSERT_EQ(simulated.exit_status, 0) << simulated.err;
    const std::string statistics = again.read("statistics.txt").value_or("");
    // Without this, a simulator that wrote no statistics would match a missing file of the sweep,
    // as both read as "".
    EXPECT_FALSE(statistics.empty());
    // Row i of plan.csv is taken to be the same run as row i of runs.csv, so both tables must list
    // the runs in one order.
    EXPECT_EQ(statistics, file("flags/" + plan[i].at("directory") + "/statistics.txt")) << "run " << row.at("run");
  }
  // The same experiment from the file it printed.
  std::vector<std::string> print = {"run", "params.txt", "--print-experiment"};
  print.insert(print.end(), kLink.begin(), kLink.end());
  const RunResult printed = sweep(print);
  ASSERT_EQ(printed.exit_status, 0) << printed.err;
  // Single values are printed as lists and switches as "on", so each link option reads back as a
  // factor with one or more values.
  EXPECT_NE(printed.out.find("[channel]\nmodel = \"wcdma\"\nbearer = [\"64k\"]\ncode = [\"none\"]\n"
                             "propagation = [\"pedestrian-a\", \"vehicular-a\"]\nspeed_kmh = [\"3\"]\n"
                             "power_control = [\"on\"]\ntarget_bler = [\"0.1\"]\nearly_stop = [\"on\"]\n"),
            std::string::npos)
      << printed.out;
  dir_.write("link.toml", printed.out);
  // The printed file takes the place of both params.txt and the link flags. A second output
  // directory keeps the first result for the comparison, which covers the whole text of runs.csv.
  const RunResult from_file = sweep({"run", "link.toml", "--out", "file", "--quiet"});
  ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
  EXPECT_EQ(file("file/runs.csv"), file("flags/runs.csv"));
}

TEST_F(LinkSweepTest, RefusesLinksThatArePartialOrDoNotHoldTogether) {
  // The messages starting with "condition 2: " come from lists whose first value is valid: "3,x"
  // makes condition 1 with 3 and condition 2 with x. They pin down that the refusal names the
  // combination at fault, not just the option.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"--channel", "wcdma", "--propagation", "awgn", "--ebn0-db", "3"},
       "--channel wcdma needs --bearer"},
      {{"--channel", "uniform", "--ber", "1e-3", "--speed-kmh", "3"},
       "--speed-kmh applies only to --channel wcdma"},
      {{"--channel", "wcdma", "--bearer", "64k", "--propagation", "awgn", "--ebn0-db", "3", "--ber",
        "1e-3"},
       "do not apply to --channel wcdma"},
      {{"--channel", "wcdma", "--bearer", "64k", "--propagation", "awgn", "--ebn0-db", "3,x"},
       "condition 2: "},
      {{"--channel", "wcdma", "--bearer", "64k", "--propagation", "awgn,rayleigh", "--ebn0-db",
        "3"},
       "condition 2: --propagation rayleigh needs --speed-kmh"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"run", "params.txt", "--out", "refused", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = sweep(args);
    EXPECT_EQ(result.exit_status, 1) << c.message;
    // Looks for a part of the error text, so the wording around the expected message may change
    // without breaking the case.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace quillon::sweep
