// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-sweep run --slurm against a real single-node Slurm cluster, which
// each test starts in its own temporary folder with start-local-cluster (on
// free ports of its own, so that tests in parallel do not meet) and stops
// after it, failed or not. A test is skipped only when Slurm cannot run here
// (packages missing, or not root).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

constexpr int kCannotRunSlurm = 77;  // start-local-cluster: Slurm cannot run here

// The example inputs (8 s of audio, 12.5 s of a bursty channel): a run takes
// a few milliseconds.
void write_fixture(const ScratchDir& dir) {
  dir.write("params.txt", quillon::testing::read_path(EXAMPLES_DIR "/umts-unacknowledged.txt").value_or(""));
  for (const char* name : {"pattern.bin", "input.rtp"}) {
    dir.write(name, quillon::testing::read_path(std::string(EXAMPLES_DIR "/") + name).value_or(""));
  }
}

class SlurmSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // munged serves its socket only when everyone may reach it.
    ::chmod(work_.path().c_str(), 0755);
    write_fixture(work_);
    const RunResult start = quillon::testing::run_program(work_, {SLURM_SCRIPTS "/start-local-cluster", "--watch", std::to_string(::getpid()), cluster_});
    if (start.exit_status == kCannotRunSlurm) GTEST_SKIP() << "no Slurm cluster: " << start.err;
    ASSERT_EQ(start.exit_status, 0) << "the local Slurm cluster did not start:\n" << start.err;
    started_ = true;
    const std::string conf = start.out.substr(0, start.out.find('\n'));
    ASSERT_TRUE(quillon::testing::read_path(conf).has_value()) << start.out;
    ::setenv("SLURM_CONF", conf.c_str(), 1);
  }

  void TearDown() override {
    if (!started_) return;
    const RunResult stop = quillon::testing::run_program(work_, {SLURM_SCRIPTS "/stop-local-cluster", cluster_});
    EXPECT_EQ(stop.exit_status, 0) << stop.err;
  }

  RunResult sweep(const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {SWEEP_BINARY, "run", "params.txt", "--starts",     "5",
                                     "--out",      out,   "--quillon",  QUILLON_BINARY, "--quiet"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return quillon::testing::run_program(work_, argv);
  }

  ScratchDir work_;
  std::string cluster_ = work_.path_of("cluster");
  bool started_ = false;
};

TEST_F(SlurmSweepTest, GivesTheResultsOfALocalSweep) {
  const RunResult local = sweep("local", {"--jobs", "2"});
  ASSERT_EQ(local.exit_status, 0) << local.err;
  // Five runs in tasks of two: the last task has one run.
  const RunResult slurm = sweep("slurm", {"--slurm", "--runs-per-task", "2", "--slurm-option=--time=5"});
  ASSERT_EQ(slurm.exit_status, 0) << slurm.err;
  EXPECT_NE(slurm.err.find("submitted Slurm job "), std::string::npos) << slurm.err;
  EXPECT_NE(slurm.err.find(": 3 tasks of up to 2 runs each"), std::string::npos) << slurm.err;
  EXPECT_EQ(slurm.err.find("failed ("), std::string::npos) << slurm.err;
  for (const char* file : {"runs.csv", "summary.csv"}) {
    EXPECT_FALSE(quillon::testing::read_path(work_.path_of("local/") + file).value_or("").empty()) << file;
    EXPECT_EQ(quillon::testing::read_path(work_.path_of("slurm/") + file).value_or(""), quillon::testing::read_path(work_.path_of("local/") + file).value_or("")) << file;
  }
  EXPECT_EQ(slurm.out, local.out);
  for (int task = 0; task < 3; ++task) {
    EXPECT_EQ(quillon::testing::read_path(work_.path_of("slurm/slurm/task-") + std::to_string(task) + ".status").value_or(""), "exit 0\n");
  }

  // collect reads the Slurm sweep as any other.
  const RunResult collect =
      quillon::testing::run_program(work_, {SWEEP_BINARY, "collect", work_.path_of("slurm")});
  EXPECT_EQ(collect.exit_status, 0) << collect.err;
  EXPECT_EQ(collect.out, local.out);
}

TEST_F(SlurmSweepTest, ReportsFailedTasksAndResumeFinishesTheirRuns) {
  // Tasks whose PATH leads nowhere cannot even read their lines of the jobs file.
  const RunResult slurm =
      sweep("slurm", {"--slurm", "--runs-per-task", "3", "--slurm-option=--export=PATH=/nowhere"});
  EXPECT_EQ(slurm.exit_status, 3) << slurm.err;
  const std::string jobs = work_.path_of("slurm/slurm/jobs.txt");
  for (const std::string& line :
       {"Slurm task 0 failed (exit status 1; Slurm: FAILED, exit code 1:0): quillon-sweep: task 0 found 0 of the "
        "lines 1 to 3 of " + jobs + "; it ran lines 1 to 3 of the jobs file; its output: " + work_.path_of("slurm/slurm/task-0.out\n"),
        "Slurm task 1 failed (exit status 1; Slurm: FAILED, exit code 1:0): quillon-sweep: task 1 found 0 of the "
        "lines 4 to 5 of " + jobs + "; it ran lines 4 to 5 of the jobs file; its output: " + work_.path_of("slurm/slurm/task-1.out\n"),
        std::string("quillon-sweep: warning: 5 runs did not finish (runs 1, 2, 3, ... 5); --resume makes them")}) {
    EXPECT_NE(slurm.err.find(line), std::string::npos) << line << "\nnot in:\n" << slurm.err;
  }
  EXPECT_NE(slurm.out.find("1 conditions, 5 runs, 0 succeeded, 5 failed"), std::string::npos) << slurm.out;

  // --resume submits the runs again, in a new array of the new shape.
  const RunResult resumed = sweep("slurm", {"--slurm", "--resume"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find(": 5 tasks of one run each"), std::string::npos) << resumed.err;
  for (int task = 0; task < 5; ++task) {
    EXPECT_EQ(quillon::testing::read_path(work_.path_of("slurm/slurm/task-") + std::to_string(task) + ".status").value_or(""), "exit 0\n");
  }
  const RunResult local = sweep("local", {"--jobs", "2"});
  ASSERT_EQ(local.exit_status, 0) << local.err;
  for (const char* file : {"runs.csv", "summary.csv"}) {
    EXPECT_EQ(quillon::testing::read_path(work_.path_of("slurm/") + file).value_or(""), quillon::testing::read_path(work_.path_of("local/") + file).value_or("")) << file;
  }
}

// Refusals that come before anything is submitted, so need no cluster.
TEST(SlurmSweepRefusalTest, NoSlurmOnPathAndLineBreaksInNames) {
  ScratchDir work;
  write_fixture(work);
  const RunResult no_sbatch = quillon::testing::run_program(work, {"/usr/bin/env", "PATH=/nowhere", SWEEP_BINARY, "run", "params.txt", "--starts", "2", "--out", "sweep",
       "--quillon", QUILLON_BINARY, "--slurm"});
  EXPECT_EQ(no_sbatch.exit_status, 1);
  EXPECT_NE(no_sbatch.err.find("cannot find sbatch on PATH: --slurm needs Slurm's client programs"),
            std::string::npos)
      << no_sbatch.err;

  // The jobs file has one command per line: a name with a line break would split one.
  const RunResult line_break = quillon::testing::run_program(work, {SWEEP_BINARY, "run", "params.txt", "--starts", "2", "--out", "two\nlines", "--quillon", QUILLON_BINARY,
       "--slurm"});
  EXPECT_EQ(line_break.exit_status, 1);
  EXPECT_NE(line_break.err.find("--out: the sweep directory's name holds a line break"), std::string::npos)
      << line_break.err;
  EXPECT_FALSE(quillon::testing::read_path(work.path_of("two\nlines/plan.csv")).has_value());
}

// A fake simulator that stays until it is stopped.
constexpr char kHangingQuillon[] = "#!/bin/sh\nexec sleep 60\n";

TEST_F(SlurmSweepTest, AnInterruptCancelsTheJob) {
  work_.write("hanging-quillon", kHangingQuillon);
  std::filesystem::permissions(work_.path_of("hanging-quillon"), std::filesystem::perms::owner_all);
  quillon::testing::RunningProgram sweep(work_,
                                         {SWEEP_BINARY, "run", "params.txt", "--starts", "3", "--out", "slurm",
                                          "--quillon", work_.path_of("hanging-quillon"), "--quiet", "--slurm"},
                                         {"", 40});
  // Interrupted once every task is running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto started = [&](const char* run) {
    return work_.read(std::string("slurm/runs/") + run + "/sweep-stderr.txt").has_value();
  };
  while (std::chrono::steady_clock::now() < deadline && !(started("0001") && started("0002") && started("0003"))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(sweep.pid(), SIGINT);
  const RunResult result = sweep.wait();
  EXPECT_EQ(result.exit_status, 130) << result.err;
  EXPECT_NE(result.err.find("interrupted by signal 2; cancelled Slurm job "), std::string::npos) << result.err;
  // Nothing of the job is left in the queue.
  const RunResult queue = quillon::testing::run_program(work_, {"/usr/bin/squeue", "--noheader"});
  EXPECT_EQ(queue.exit_status, 0) << queue.err;
  EXPECT_EQ(queue.out, "");
}

}  // namespace
}  // namespace quillon::sweep
