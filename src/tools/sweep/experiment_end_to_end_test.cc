// SPDX-License-Identifier: GPL-3.0-or-later
// Experiments end to end with the simulator linked into quillon-sweep: small
// grids on a tiny stream, checked against what the statistics say they must
// be, and for results that do not depend on how the runs were made.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/sweep/csv_rows.h"
#include "support/sweep/small_sweep.h"
#include "tools/sweep/results/figure_summary.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using testing::csv_rows;
using testing::Row;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 50 packets of 40 bytes every 20 ms: one second of a small stream, and a
// parameter file in unacknowledged mode with frames of 640 bits.
class ExperimentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::testing::ParameterFile parameters;
    parameters.max_retransmissions = "3";
    dir_.write("params.txt", parameters.text());
    dir_.write("input.rtp", testing::one_second_stream());
  }

  RunResult sweep(std::vector<std::string> args) { return testing::run_sweep(dir_, args); }

  RunResult run(const std::string& out, std::vector<std::string> args) {
    args.insert(args.begin(), {"run", "params.txt"});
    args.insert(args.end(), {"--out", out, "--quiet"});
    return sweep(args);
  }

  std::string file(const std::string& name) { return dir_.read(name).value_or(""); }

  ScratchDir dir_;
};

TEST_F(ExperimentTest, EverySummaryRowIsTheStatisticsOfItsOwnRuns) {
  const RunResult result = run("grid", {"--set", "bitrate_kbps=64,128", "--channel", "uniform", "--ber",
                                        "1e-3,3e-3", "--replications", "4", "--seed", "7"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto runs = csv_rows(file("grid/runs.csv"));
  const auto summary = csv_rows(file("grid/summary.csv"));
  ASSERT_EQ(runs.size(), 16u);
  ASSERT_EQ(summary.size(), 4u);
  // Replication i of every condition has seed 7 + i.
  for (const auto& run : runs) EXPECT_EQ(std::stoi(run.at("seed")), 7 + std::stoi(run.at("replication")));
  for (const auto& row : summary) {
    SCOPED_TRACE("condition " + row.at("condition"));
    for (const char* figure : {"packet_loss_rate", "frame_error_rate", "bit_error_rate", "mean_delay_ms"}) {
      std::vector<double> values;
      for (const auto& run : runs) {
        if (run.at("condition") != row.at("condition")) continue;
        EXPECT_EQ(run.at("bitrate_kbps"), row.at("bitrate_kbps"));
        EXPECT_EQ(run.at("ber"), row.at("ber"));
        values.push_back(std::stod(run.at(figure)));
      }
      ASSERT_EQ(values.size(), 4u);
      double mean = 0;
      for (double v : values) mean += v / 4;
      double squares = 0;
      for (double v : values) squares += (v - mean) * (v - mean);
      const double stddev = std::sqrt(squares / 3);
      const double half = 3.182446305284263 * stddev / 2;  // t(0.975, 3) s / sqrt(4)
      const std::string name = figure;
      EXPECT_EQ(row.at(name + "_n"), "4");
      EXPECT_NEAR(std::stod(row.at(name + "_mean")), mean, 1e-9 * (1 + std::fabs(mean)));
      EXPECT_NEAR(std::stod(row.at(name + "_stddev")), stddev, 1e-9 * (1 + stddev));
      EXPECT_NEAR(std::stod(row.at(name + "_ci95_low")), mean - half, 1e-9 * (1 + std::fabs(mean)));
      EXPECT_NEAR(std::stod(row.at(name + "_ci95_high")), mean + half, 1e-9 * (1 + std::fabs(mean)));
    }
    EXPECT_EQ(row.at("overlapping_runs"), "0");
    EXPECT_EQ(row.at("wrapped_runs"), "0");
  }
}

TEST_F(ExperimentTest, UniformChannelFrameErrorRateMeetsTheClosedForm) {
  const RunResult result = run("uniform", {"--channel", "uniform", "--ber", "1e-4,2e-3", "--replications", "30"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto summary = csv_rows(file("uniform/summary.csv"));
  ASSERT_EQ(summary.size(), 2u);
  for (const auto& row : summary) {
    const double p = std::stod(row.at("ber"));
    const double expected = 1 - std::pow(1 - p, 640);
    SCOPED_TRACE("ber " + row.at("ber") + ": 1-(1-p)^640 = " + std::to_string(expected));
    EXPECT_LE(std::stod(row.at("frame_error_rate_ci95_low")), expected);
    EXPECT_GE(std::stod(row.at("frame_error_rate_ci95_high")), expected);
  }
}

TEST_F(ExperimentTest, ResultsDoNotDependOnJobsOrderOrResumption) {
  const std::vector<std::string> experiment = {"--set", "acknowledged=y,n", "--channel", "gilbert-elliott",
                                               "--ber", "1e-3,1e-2", "--mean-burst", "1,20", "--replications", "3"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), experiment.begin(), experiment.end());
    return more;
  };
  ASSERT_EQ(run("one", with({"--jobs", "1"})).exit_status, 0);
  ASSERT_EQ(run("eight", with({"--jobs", "8"})).exit_status, 0);
  // Half of the jobs run elsewhere, then --resume makes the rest.
  ASSERT_EQ(run("resumed", with({"--emit-jobs", "jobs.txt"})).exit_status, 0);
  std::istringstream jobs(file("jobs.txt"));
  std::string line;
  for (int n = 0; std::getline(jobs, line) && n < 12; ++n) {
    ASSERT_EQ(quillon::testing::run_program(dir_, {"/bin/sh", "-c", line}).exit_status, 0) << line;
  }
  // --emit-jobs with --resume writes only the runs still to do.
  ASSERT_EQ(run("resumed", with({"--resume", "--emit-jobs", "rest.txt"})).exit_status, 0);
  EXPECT_EQ(quillon::testing::text_lines(file("rest.txt")).size(), 12u);
  EXPECT_TRUE(contains(file("rest.txt"), " job " + dir_.path_of("resumed") + " 13\n")) << file("rest.txt");
  const RunResult resumed = run("resumed", with({"--resume", "--jobs", "3"}));
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  // A run interrupted mid-way (its files left, no status) is made again too,
  // and so is one whose status file was made but not yet written.
  ASSERT_TRUE(std::remove(dir_.path_of("eight/runs/0005/sweep-status").c_str()) == 0);
  dir_.write("eight/runs/0006/sweep-status", "");
  ASSERT_EQ(run("eight", with({"--resume"})).exit_status, 0);
  for (const char* name : {"runs.csv", "summary.csv", "plot-packet_loss_rate.svg", "plan.csv", "conditions.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(file(std::string("one/") + name).empty());
    EXPECT_EQ(file(std::string("eight/") + name), file(std::string("one/") + name));
    EXPECT_EQ(file(std::string("resumed/") + name), file(std::string("one/") + name));
  }
  // A different experiment in that directory makes its own runs beside the
  // earlier ones, which it leaves as they were.
  const std::string status = file("one/runs/0001/sweep-status");
  const RunResult other = run("one", {"--channel", "uniform", "--ber", "1e-3", "--resume"});
  EXPECT_EQ(other.exit_status, 0) << other.err;
  EXPECT_EQ(csv_rows(file("one/runs.csv")).size(), 1u);
  EXPECT_EQ(file("one/runs/0001/sweep-status"), status);
}

TEST_F(ExperimentTest, TheExperimentFileSaysWhatTheFlagsSay) {
  const RunResult printed = run("unused", {"--set", "bitrate_kbps=64,128", "--channel", "gilbert-elliott", "--ber",
                                           "1e-3", "--mean-burst", "5", "--replications", "2", "--print-experiment"});
  ASSERT_EQ(printed.exit_status, 0) << printed.err;
  EXPECT_FALSE(dir_.read("unused").has_value());
  EXPECT_EQ(printed.out,
            "# quillon-sweep experiment: quillon-sweep run FILE --out DIR\n"
            "parameters = \"" + dir_.path_of("params.txt") + "\"\nreplications = 2\nseed = 1\nkeep = \"results\"\n\n"
            "[set]\nbitrate_kbps = [\"64\", \"128\"]\n\n"
            "[channel]\nmodel = \"gilbert-elliott\"\nber = [0.001]\nmean_burst_bits = [5]\n\n"
            "[plot]\ny = \"packet_loss_rate\"\n");
  dir_.write("experiment.toml", printed.out);
  ASSERT_EQ(run("flags", {"--set", "bitrate_kbps=64,128", "--channel", "gilbert-elliott", "--ber", "1e-3",
                          "--mean-burst", "5", "--replications", "2"})
                .exit_status,
            0);
  const RunResult from_file = sweep({"run", "experiment.toml", "--out", "file", "--quiet"});
  ASSERT_EQ(from_file.exit_status, 0) << from_file.err;
  EXPECT_EQ(file("file/runs.csv"), file("flags/runs.csv"));
  // The sweep's copy keeps the names as given, with the folder they are relative to.
  EXPECT_TRUE(contains(file("flags/experiment.toml"), "folder = \"" + dir_.path() + "\"")) << file("flags/experiment.toml");
  EXPECT_TRUE(contains(file("flags/experiment.toml"), "parameters = \"params.txt\"\n"));

  // Flags beside the file take the place of its values, and the sweep's copy says what ran.
  const RunResult mixed =
      sweep({"run", "experiment.toml", "--ber", "1e-2", "--replications", "1", "--set", "bitrate_kbps=64", "--out",
             "mixed", "--quiet"});
  ASSERT_EQ(mixed.exit_status, 0) << mixed.err;
  const auto rows = csv_rows(file("mixed/runs.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("ber"), "0.01");
  EXPECT_EQ(rows[0].at("bitrate_kbps"), "64");
  EXPECT_TRUE(contains(file("mixed/experiment.toml"), "replications = 1\n")) << file("mixed/experiment.toml");
  EXPECT_TRUE(contains(file("mixed/experiment.toml"), "ber = [0.01]\n"));
  // Written to a file, the names are relative to its folder.
  ::mkdir(dir_.path_of("sub").c_str(), 0755);
  ASSERT_EQ(sweep({"run", "experiment.toml", "--print-experiment", "sub/again.toml"}).exit_status, 0);
  EXPECT_TRUE(contains(file("sub/again.toml"), "parameters = \"../params.txt\"\n")) << file("sub/again.toml");
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"parameters = \"params.txt\"\nreplications = 0\n", "zero.toml: replications must be at least 1"},
           {"parameters = \"params.txt\"\n[set]\nbitrat_kbps = [64]\n", "zero.toml line 3: set.bitrat_kbps: the parameter file has no such setting"}}) {
    dir_.write("zero.toml", text);
    const RunResult refused = sweep({"run", "zero.toml", "--out", "zero"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(contains(refused.err, message)) << refused.err;
  }
  dir_.write("typo.toml", "parameters = \"params.txt\"\nreplication = 3\n");
  const RunResult typo = sweep({"run", "typo.toml", "--out", "typo"});
  EXPECT_EQ(typo.exit_status, 1);
  EXPECT_EQ(typo.err, "quillon-sweep: error: typo.toml: unknown key replication (line 2)\n");
}

TEST_F(ExperimentTest, AGeneratedPatternGrowsUntilTheRunNoLongerWrapsRoundIt) {
  // Fully-persistent ARQ over a channel that hits nearly every frame: a run
  // far longer than the stream, and so than the first pattern made for it.
  const RunResult result = run("long", {"--set", "acknowledged=y", "--set", "fully_persistent=y", "--channel",
                                        "uniform", "--ber", "1e-2"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const auto runs = csv_rows(file("long/runs.csv"));
  const auto plan = csv_rows(file("long/plan.csv"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].at("wrapped"), "no");
  EXPECT_GT(std::stoll(runs[0].at("pattern_bytes")), 4 * std::stoll(plan[0].at("pattern_bytes")));
  EXPECT_LE(std::stoll(runs[0].at("bits_total")), 8 * std::stoll(runs[0].at("pattern_bytes")));
}

TEST_F(ExperimentTest, KeepResultsRemovesTheLargeFilesOfEachRun) {
  ASSERT_EQ(run("results", {"--channel", "uniform", "--ber", "1e-3"}).exit_status, 0);
  ASSERT_EQ(run("all", {"--channel", "uniform", "--ber", "1e-3", "--keep", "all"}).exit_status, 0);
  for (const char* name : {"statistics.txt", "sweep-stdout.txt", "data.txt", "sweep-status"}) {
    EXPECT_TRUE(dir_.read(std::string("results/runs/0001/") + name).has_value()) << name;
  }
  for (const char* name : {"log.txt", "output.rtp", "sweep-pattern.bin"}) {
    EXPECT_FALSE(dir_.read(std::string("results/runs/0001/") + name).has_value()) << name;
  }
  EXPECT_TRUE(dir_.read("all/runs/0001/log.txt").has_value());
  EXPECT_TRUE(dir_.read("all/runs/0001/output.rtp").has_value());
  EXPECT_FALSE(dir_.read("all/runs/0001/sweep-pattern.bin").has_value());
  EXPECT_EQ(file("results/summary.csv"), file("all/summary.csv"));
}

TEST_F(ExperimentTest, VideoRunsGetTheQualityFiguresOfTheirEvaluation) {
  ASSERT_EQ(quillon::testing::run_program(dir_, {QUILLON_VIDEO_BINARY, "packetize",
                                                 QUILLON_EXAMPLES_DIR "/video.264", "--fps", "15", "-o", "sent.rtp"})
                .exit_status,
            0);
  const RunResult video = run("video", {"--set", "input=sent.rtp", "--set", "bitrate_kbps=256", "--video",
                                        "sent.rtp", "--channel", "uniform", "--ber", "0,1e-4", "--replications", "2",
                                        "--plot", "y=video_mean_psnr_db"});
  ASSERT_EQ(video.exit_status, 0) << video.err;
  EXPECT_TRUE(contains(video.out, "video_mean_psnr_db mean")) << video.out;
  const auto summary = csv_rows(file("video/summary.csv"));
  ASSERT_EQ(summary.size(), 2u);
  // An error-free channel delivers every frame as sent: the capped PSNR of equal pictures.
  EXPECT_EQ(summary[0].at("video_frames_frozen_mean"), "0");
  EXPECT_EQ(summary[0].at("video_packets_lost_mean"), "0");
  EXPECT_EQ(summary[0].at("video_mean_psnr_db_mean"), "100");
  EXPECT_EQ(summary[0].at("video_frames_decoded_mean"), summary[0].at("video_frames_sent_mean"));
  EXPECT_LT(std::stod(summary[1].at("video_mean_psnr_db_mean")), 100);
  for (const auto& run : csv_rows(file("video/runs.csv"))) EXPECT_NE(run.at("video_mean_ssim"), "nan");
  // The PSNR of the mean error needs no cap: equal pictures throughout are infinitely alike.
  EXPECT_EQ(summary[0].at("video_mean_mse_psnr_db"), "inf");
  EXPECT_LT(std::stod(summary[1].at("video_mean_mse_psnr_db")), 100);
  EXPECT_EQ(summary[1].at("video_failed"), "0");

  // Each input against its own sent stream, with evaluate's options passed on as they are.
  const RunResult paired = run("paired", {"--set", "input=sent.rtp", "--set", "bitrate_kbps=256", "--video",
                                          "sent.rtp=sent.rtp", "--video-option=--deadline-ms=1", "--channel",
                                          "uniform", "--ber", "0"});
  ASSERT_EQ(paired.exit_status, 0) << paired.err;
  // Every packet is later than 1 ms, so every one counts as lost.
  const auto late = csv_rows(file("paired/summary.csv"));
  EXPECT_EQ(late[0].at("video_packets_late_mean"), late[0].at("video_packets_sent_mean"));
  // An evaluation that fails is counted, and the exit status says so unless allowed.
  const RunResult failing = run("failing", {"--set", "input=sent.rtp", "--set", "bitrate_kbps=256", "--video",
                                            "sent.rtp", "--video-option=--no-such-option", "--channel", "uniform",
                                            "--ber", "0"});
  EXPECT_EQ(failing.exit_status, 3);
  EXPECT_TRUE(contains(failing.err, "quillon-sweep: warning: 1 runs' video could not be evaluated")) << failing.err;
  EXPECT_EQ(csv_rows(file("failing/summary.csv"))[0].at("video_failed"), "1");
  // --gnuplot, which older command lines give, is still taken and unused.
  EXPECT_EQ(sweep({"collect", "failing", "--allow-video-failures", "--gnuplot",
                   dir_.path_of("no-gnuplot")})
                .exit_status,
            0);
}

// Runs the sweep with standard output and standard error on a pipe that no
// one reads any more; returns its exit status (-1 when a signal ended it).
int run_into_closed_pipe(const ScratchDir& dir, const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return -2;
  ::close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  const std::string script = "cd '" + dir.path() + "' && exec \"$@\"";
  std::vector<std::string> words = {"/bin/sh", "-c", script, "sh", SWEEP_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) return -2;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ExperimentTest, AClosedOutputPipeDoesNotStopTheSweep) {
  // The progress line, the table and the notes all meet the closed pipe.
  const int status =
      run_into_closed_pipe(dir_, {"run", "params.txt", "--channel", "uniform", "--ber", "1e-3,1e-2",
                                  "--replications", "3", "--out", "piped"});
  EXPECT_EQ(status, 0);
  ASSERT_EQ(run("direct", {"--channel", "uniform", "--ber", "1e-3,1e-2", "--replications", "3"}).exit_status, 0);
  EXPECT_FALSE(file("piped/summary.csv").empty());
  EXPECT_EQ(file("piped/runs.csv"), file("direct/runs.csv"));
  EXPECT_EQ(file("piped/summary.csv"), file("direct/summary.csv"));
}

}  // namespace
}  // namespace quillon::sweep
