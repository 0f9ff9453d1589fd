// SPDX-License-Identifier: GPL-3.0-or-later
// The intervals of a sweep's summaries recomputed from its runs.csv: the
// Wilson score interval on pooled counts, the seeded percentile bootstrap,
// the t intervals that leave their range flagged, and paired comparisons
// against two separate intervals.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/e2e.h"
#include "support/sweep/csv_rows.h"
#include "support/sweep/small_sweep.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using testing::csv_rows;
using testing::Row;

// Both steps throw, at() on a missing column and stod() on an empty cell, so a renamed column or
// missing figure fails the test instead of passing as 0.
double number(const Row& row, const std::string& column) { return std::stod(row.at(column)); }

// Each test gets a scratch directory of its own, so the sweep name "e" can be used again in
// several of them. The sweeps are really run, and the checks work on the files they leave.
class SweepStatisticsTest : public ::testing::Test {
 protected:
  RunResult sweep(std::vector<std::string> args) {
    return testing::run_sweep(dir_, std::move(args));
  }
  // The example experiment at 64 kbit/s, with few replications.
  RunResult example(const std::string& out, std::vector<std::string> more = {}) {
    // The tests depend on the six replications: they expect "6" pairs, and batches that are
    // multiples of 6.
    std::vector<std::string> args = {"run", std::string(QUILLON_EXAMPLES_DIR) + "/loss-experiment.toml",
                                     "--set", "bitrate_kbps=64", "--replications", "6", "--out", out, "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return sweep(args);
  }
  std::string file(const std::string& name) { return dir_.read(name).value_or(""); }

  ScratchDir dir_;
};

// Makes the runs once, then has `collect` summarise the same runs with two other kinds of
// interval. summary.csv is read again after each step, while the rows of runs.csv stay the common
// basis for the recomputed values.
TEST_F(SweepStatisticsTest, WilsonAndBootstrapIntervalsFollowFromTheRuns) {
  ASSERT_EQ(example("e").exit_status, 0);
  const auto runs = csv_rows(file("e/runs.csv"));
  // The t intervals that leave [0, 1] are flagged, and only those.
  for (const auto& row : csv_rows(file("e/summary.csv"))) {
    // A rate cannot lie outside 0 to 1, but a t interval is symmetric about the mean and can: mean
    // 0.01 with half-width 0.02 reaches down to -0.01.
    const bool outside = number(row, "packet_loss_rate_ci95_low") < 0 || number(row, "packet_loss_rate_ci95_high") > 1;
    EXPECT_EQ(row.at("ci_out_of_range").find("packet_loss_rate") != std::string::npos, outside) << row.at("condition");
    EXPECT_EQ(row.at("interval"), "t");
  }
  ASSERT_EQ(sweep({"collect", "e", "--interval", "wilson", "--confidence", "0.99"}).exit_status, 0);
  // A two-sided 99 % interval leaves 0.5 % in each tail, hence the 99.5 % quantile and not the 99
  // % one.
  const double z = 2.5758293035489004;  // the normal distribution's 99.5 % quantile
  for (const auto& row : csv_rows(file("e/summary.csv"))) {
    SCOPED_TRACE("condition " + row.at("condition"));
    double lost = 0;
    double total = 0;
    for (const auto& run : runs) {
      if (run.at("condition") != row.at("condition")) continue;
      // Pooling adds the counts before dividing, so long runs weigh more: 3 of 100 and 5 of 300
      // give 8 / 400 = 0.02, whereas the mean of the two rates would be about 0.0233.
      lost += number(run, "packets_lost");
      total += number(run, "packets_total");
    }
    const double p = lost / total;
    const double centre = (p + z * z / (2 * total)) / (1 + z * z / total);
    const double half = z / (1 + z * z / total) * std::sqrt(p * (1 - p) / total + z * z / (4 * total * total));
    // The tolerance leaves room for the ten significant digits with which the CSV files show
    // numbers.
    EXPECT_NEAR(number(row, "packet_loss_rate_pooled"), p, 1e-9);
    // With nothing lost, centre and half are both z² / (2 total) / (1 + z² / total), so the bound
    // is exactly 0 on paper, but their floating-point difference may not be. The same holds for 1
    // when everything is lost.
    EXPECT_NEAR(number(row, "packet_loss_rate_wilson99_low"), lost == 0 ? 0 : centre - half, 1e-9);
    EXPECT_NEAR(number(row, "packet_loss_rate_wilson99_high"), lost == total ? 1 : centre + half, 1e-9);
    if (lost == 0) {
      // Compares the text, since a tiny rounding residue such as 1e-19 would pass the tolerance
      // above.
      EXPECT_EQ(row.at("packet_loss_rate_wilson99_low"), "0");
    }
    EXPECT_GE(number(row, "packet_loss_rate_wilson99_low"), 0);
    EXPECT_EQ(row.at("interval"), "wilson");
  }
  ASSERT_EQ(sweep({"collect", "e", "--interval", "bootstrap", "--bootstrap-resamples", "2000", "--bootstrap-seed", "5"})
                .exit_status,
            0);
  const int loss_figure = 8;  // packet_loss_rate's place among the figures, which seeds its draws
  for (const auto& row : csv_rows(file("e/summary.csv"))) {
    SCOPED_TRACE("condition " + row.at("condition"));
    std::vector<double> values;
    for (const auto& run : runs) {
      if (run.at("condition") == row.at("condition")) values.push_back(number(run, "packet_loss_rate"));
    }
    // The draws are reproduced exactly, so the four seed words and their order must match the
    // program's: the bootstrap seed 5, 0, the condition number and the figure's index. Adding a
    // figure ahead of packet_loss_rate would change the last one.
    std::seed_seq seed{5u, 0u, static_cast<unsigned>(std::stoi(row.at("condition"))), unsigned(loss_figure)};
    std::mt19937_64 random(seed);
    std::vector<double> means(2000);
    for (double& mean : means) {
      double sum = 0;
      // Draws with replacement, as many as there are runs. Each draw picks by position, so the
      // values must stay in runs.csv order.
      for (std::size_t i = 0; i < values.size(); ++i) sum += values[random() % values.size()];
      mean = sum / static_cast<double>(values.size());
    }
    std::sort(means.begin(), means.end());
    // The percentile is an element of the sorted means, not an interpolation: 0.025 * 1999 =
    // 49.975 rounds to index 50, and 0.975 * 1999 = 1949.025 to index 1949.
    EXPECT_NEAR(number(row, "packet_loss_rate_ci95_low"), means[static_cast<std::size_t>(std::lround(0.025 * 1999))],
                1e-9);
    EXPECT_NEAR(number(row, "packet_loss_rate_ci95_high"), means[static_cast<std::size_t>(std::lround(0.975 * 1999))],
                1e-9);
    const double lowest = *std::min_element(values.begin(), values.end());
    // A mean of values drawn from the runs cannot fall below the smallest of them, so unlike the t
    // interval this one stays within the range and nothing is flagged.
    EXPECT_GE(number(row, "packet_loss_rate_ci95_low"), lowest);
    EXPECT_EQ(row.at("ci_out_of_range"), "");
  }
}

TEST_F(SweepStatisticsTest, PairedDifferencesAreNarrowerAndFindNoDifferenceWhereThereIsNone) {
  ASSERT_EQ(example("e").exit_status, 0);
  const RunResult compared = sweep({"compare", "e", "--by", "acknowledged"});
  ASSERT_EQ(compared.exit_status, 0) << compared.err;
  const auto summary = csv_rows(file("e/summary.csv"));
  const auto pairs = csv_rows(file("e/compare-acknowledged.csv"));
  // Stops here on a wrong count, because with no pairs both widths below would stay 0.
  ASSERT_EQ(pairs.size(), 9u);
  double paired_width = 0;
  double unpaired_width = 0;
  for (const auto& pair : pairs) {
    EXPECT_EQ(pair.at("acknowledged_baseline"), "y");
    EXPECT_EQ(pair.at("pairs"), "6");
    // The two conditions' own intervals, side by side.
    std::vector<double> halves;
    for (const auto& row : summary) {
      // The factors are compared as text, so both files have to write the same level in the same
      // way.
      if (row.at("ber") == pair.at("ber") && row.at("mean_burst_bits") == pair.at("mean_burst_bits")) {
        halves.push_back((number(row, "frame_error_rate_ci95_high") - number(row, "frame_error_rate_ci95_low")) / 2);
      }
    }
    ASSERT_EQ(halves.size(), 2u);
    paired_width += (number(pair, "frame_error_rate_diff_ci95_high") - number(pair, "frame_error_rate_diff_ci95_low")) / 2;
    // Half-widths of two independent means combine as the root of the sum of squares: 3 and 4 give
    // 5. This is the width a comparison would have without pairing.
    unpaired_width += std::hypot(halves[0], halves[1]);
  }
  // Sums over all nine pairs are compared, so a single pair may miss the factor of two without
  // failing the test.
  EXPECT_LT(paired_width, unpaired_width / 2);

  // Unacknowledged mode never looks at the persistency answer: two values, one channel, no difference.
  ASSERT_EQ(example("same", {"--set", "acknowledged=n", "--set", "fully_persistent=y,n"}).exit_status, 0);
  ASSERT_EQ(sweep({"compare", "same", "--by", "fully_persistent"}).exit_status, 0);
  for (const auto& pair : csv_rows(file("same/compare-fully_persistent.csv"))) {
    // The interval must contain 0; one that has shrunk to exactly 0 to 0 passes as well.
    EXPECT_LE(number(pair, "packet_loss_rate_diff_ci95_low"), 0);
    EXPECT_GE(number(pair, "packet_loss_rate_diff_ci95_high"), 0);
  }
  const RunResult unknown = sweep({"compare", "same", "--by", "colour"});
  EXPECT_EQ(unknown.exit_status, 1);
  EXPECT_NE(unknown.err.find("--by colour: the sweep has no such factor"), std::string::npos) << unknown.err;
}

TEST_F(SweepStatisticsTest, ReplicationsAreAddedUntilTheIntervalIsNarrowEnough) {
  const RunResult precise = example("p", {"--set", "acknowledged=n", "--ber", "1e-3", "--until-ci-width", "0.008",
                                          "--max-replications", "18"});
  ASSERT_EQ(precise.exit_status, 0) << precise.err;
  int stopped = 0;
  int runs_made = 0;
  for (const auto& row : csv_rows(file("p/summary.csv"))) {
    SCOPED_TRACE("condition " + row.at("condition"));
    const int runs = std::stoi(row.at("runs"));
    runs_made += runs;
    const double half = (number(row, "packet_loss_rate_ci95_high") - number(row, "packet_loss_rate_ci95_low")) / 2;
    EXPECT_EQ(runs % 6, 0);  // batches of --replications
    // Either narrow enough, or at the most allowed.
    EXPECT_TRUE(half <= 0.008 || runs == 18) << half;
    // Counts the conditions that used up their runs without getting there. One with 18 runs and a
    // half-width of 0.007 is not among them; with 0.009 it is.
    stopped += runs == 18 && half > 0.008 ? 1 : 0;
  }
  EXPECT_NE(precise.err.find(" of 3 conditions reached a half-width of 0.008 or less in packet_loss_rate"),
            std::string::npos)
      << precise.err;
  // Checks both directions: the note must appear when a condition ran out of replications and be
  // absent when none did.
  EXPECT_EQ(stopped > 0, precise.err.find("(--max-replications)") != std::string::npos) << precise.err;
  // The session's times count the runs of every round.
  const auto times = csv_rows(file("p/run-times.csv"));
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(std::stoi(times[0].at("runs_made")), runs_made);
  // The same command again finds every run made.
  const RunResult again = example("p", {"--set", "acknowledged=n", "--ber", "1e-3", "--until-ci-width", "0.008",
                                        "--max-replications", "18", "--resume"});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  // Equal output shows that the resumed sweep came to the same stopping points and results from
  // the runs already there.
  EXPECT_EQ(again.out, precise.out);
}

// --until-ci-width makes its runs here: with --emit-jobs it is refused before
// a sweep directory is made.
TEST_F(SweepStatisticsTest, UntilCiWidthElsewhereIsRefusedBeforeAnythingIsWritten) {
  const RunResult refused =
      example("q", {"--ber", "1e-3", "--until-ci-width", "0.01", "--emit-jobs", "jobs.txt"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(
      refused.err.find("--until-ci-width runs the sweep here, not with --emit-jobs or --slurm"),
      std::string::npos)
      << refused.err;
  // Neither the sweep directory nor the job list may exist, which shows that the options are
  // checked before the first write.
  EXPECT_FALSE(std::filesystem::exists(dir_.path_of("q")));
  EXPECT_FALSE(dir_.read("jobs.txt").has_value());
}

}  // namespace
}  // namespace quillon::sweep
