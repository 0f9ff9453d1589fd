// SPDX-License-Identifier: GPL-3.0-or-later
// Resuming and growing sweeps end to end: the lock that keeps two sweeps out
// of one directory, an experiment resumed through its own copy from
// anywhere, broken runs made again, and a plan that grows reusing every run
// it already has.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/e2e.h"
#include "support/sweep/small_sweep.h"
#include "tools/sweep/files/content_digest.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Runs the sweep program on small sweeps and judges it by its exit status, its messages and the
// files it leaves. Each test starts from a fresh scratch directory with a parameter file and an
// input stream, makes a sweep, then damages, resumes or enlarges it. Two measures recur: the
// number of lines --emit-jobs writes tells how many runs are still to do, and runs.csv and
// summary.csv must equal those of an undisturbed sweep byte for byte.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own dir_, so sweep names such as "s" or "grown" can be reused between tests.
class SweepResumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("params.txt", quillon::testing::ParameterFile().text());
    dir_.write("input.rtp", testing::one_second_stream());
  }

  // With no `where` the program runs through the shared helper on the scratch directory; otherwise
  // it is started in `where`, and the binary's name has to be put first by hand.
  RunResult sweep(std::vector<std::string> args, const std::string& where = "") {
    if (where.empty()) return testing::run_sweep(dir_, std::move(args));
    args.insert(args.begin(), SWEEP_BINARY);
    return quillon::testing::RunningProgram(where, args).wait();
  }

  // Sweeps the uniform channel; `ber` may be a comma-separated list, and the number of runs is its
  // length times `replications`. The arguments in `more` go last.
  RunResult uniform(const std::string& out, const std::string& ber, const std::string& replications,
                    std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"run",   "params.txt", "--channel",      "uniform",
                                     "--ber", ber,          "--replications", replications,
                                     "--out", out,          "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return sweep(args);
  }

  // A missing file and an empty one both read as "".
  std::string file(const std::string& name) { return dir_.read(name).value_or(""); }

  ScratchDir dir_;
};

TEST_F(SweepResumeTest, ASecondSweepOnADirectoryInUseIsRefusedWithTheHoldersId) {
  // The first sweep's one run waits until the test lets it go.
  dir_.write("slow", "#!/bin/sh\nwhile [ ! -e " + dir_.path_of("go") + " ]; do sleep 0.01; done\nexec " +
                         QUILLON_BINARY + " \"$@\"\n");
  ::chmod(dir_.path_of("slow").c_str(), 0755);
  dir_.write("pattern.bin", std::string(1000, '\0'));
  // The script stands in for the simulator through --quillon; it loops until the file "go" exists,
  // then becomes the real program with the same arguments. The sweep therefore holds its lock for
  // as long as the test wants.
  quillon::testing::RunningProgram first(
      dir_, {SWEEP_BINARY, "run", "params.txt", "--quillon", dir_.path_of("slow"), "--out", "busy", "--quiet"});
  // plan.csv is written once the directory is locked, so its presence shows that the lock is held.
  // The wait gives up after 2000 steps of 5 ms, about 10 seconds.
  for (int i = 0; i < 2000 && !dir_.read("busy/plan.csv"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The message must name the process id of the sweep that holds the lock, not that of the one
  // refused.
  const std::string holder = "another sweep (process " + std::to_string(first.pid()) + ") is writing";
  // Both a resumed run and collect must be turned away, as each needs the directory to itself.
  for (const std::vector<std::string>& second :
       {std::vector<std::string>{"run", "params.txt", "--out", "busy", "--resume", "--quiet"},
        std::vector<std::string>{"collect", "busy"}}) {
    SCOPED_TRACE(second[0]);
    const RunResult refused = sweep(second);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(contains(refused.err, holder)) << refused.err;
  }
  // Lets the script go on, so the first sweep can finish and give up its lock.
  dir_.write("go", "");
  const RunResult ended = first.wait();
  EXPECT_EQ(ended.exit_status, 0) << ended.err;
  // Once it has ended, the directory is free again.
  EXPECT_EQ(sweep({"collect", "busy"}).exit_status, 0);
}

TEST_F(SweepResumeTest, TheExampleExperimentResumesThroughItsOwnCopyFromAnywhere) {
  // Started with a relative name, as the example says, from the scratch directory.
  const std::string example =
      std::filesystem::relative(std::string(QUILLON_EXAMPLES_DIR) + "/loss-experiment.toml", dir_.path()).string();
  const RunResult first = sweep({"run", example, "--replications", "1", "--set", "bitrate_kbps=64",
                                 "--out", "le", "--quiet"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  // Kept from the untouched sweep as the standard for every resume below.
  const std::string runs = file("le/runs.csv");
  const std::string summary = file("le/summary.csv");
  ::mkdir(dir_.path_of("elsewhere").c_str(), 0755);
  // The same sweep directory and the same stored experiment, named in three ways from three
  // working directories; names inside the copy must resolve alike in each.
  const struct {
    const char* name;
    std::string where;
    std::vector<std::string> args;
  } resumes[] = {
      {"beside the directory", dir_.path(), {"le/experiment.toml", "--out", "le"}},
      {"inside it", dir_.path_of("le"), {"experiment.toml", "--out", "."}},
      {"by absolute names", dir_.path_of("elsewhere"), {dir_.path_of("le/experiment.toml"), "--out", dir_.path_of("le")}},
  };
  for (const auto& resume : resumes) {
    SCOPED_TRACE(resume.name);
    // One run lost, to be made again.
    std::remove(dir_.path_of("le/runs/0007/sweep-status").c_str());
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), resume.args.begin(), resume.args.end());
    // The job list gets an absolute name because the working directory changes from case to case.
    args.insert(args.end(), {"--resume", "--emit-jobs", dir_.path_of("todo.txt")});
    const RunResult emitted = sweep(args, resume.where);
    ASSERT_EQ(emitted.exit_status, 0) << emitted.err;
    // Only run 7 lost its status file, so one line is expected; more would mean that finished runs
    // were not recognized from this directory.
    EXPECT_EQ(quillon::testing::text_lines(file("todo.txt")).size(), 1u) << file("todo.txt");
    // Drops --emit-jobs and its file name, the last two arguments, and keeps --resume. Listing the
    // jobs made none of them, so run 7 is still to do.
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--quiet"});
    const RunResult resumed = sweep(args, resume.where);
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(file("le/runs.csv"), runs);
    EXPECT_EQ(file("le/summary.csv"), summary);
  }
}

TEST_F(SweepResumeTest, ARunWhoseResultsAreBrokenIsMadeAgain) {
  ASSERT_EQ(uniform("s", "1e-3", "3").exit_status, 0);
  const std::string runs = file("s/runs.csv");
  // A garbled statistics file, a deleted one, and a console report cut short.
  std::string statistics = file("s/runs/0001/statistics.txt");
  // Offset 30 from the start of the label lies past its 17 characters, so the text after it is
  // changed while the label and the file's length stay the same.
  statistics[statistics.find("frame error rate:") + 30] = 'x';
  dir_.write("s/runs/0001/statistics.txt", statistics);
  std::remove(dir_.path_of("s/runs/0002/statistics.txt").c_str());
  // The status file still reports exit status 0; the run is caught because an emptied report no
  // longer matches its digest.
  dir_.write("s/runs/0003/sweep-stdout.txt", "");
  const RunResult broken = sweep({"collect", "s"});
  // Status 3 tells that collect ran but some runs have no usable result; a refused directory gives
  // 1 instead.
  EXPECT_EQ(broken.exit_status, 3);
  ASSERT_EQ(uniform("s", "1e-3", "3", {"--resume", "--emit-jobs", "todo.txt"}).exit_status, 0);
  // All three runs are listed, one for each kind of damage.
  EXPECT_EQ(quillon::testing::text_lines(file("todo.txt")).size(), 3u);
  const RunResult resumed = uniform("s", "1e-3", "3", {"--resume"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  EXPECT_EQ(file("s/runs.csv"), runs);
}

TEST_F(SweepResumeTest, CollectCountsManyUnfinishedRunsInOneLine) {
  ASSERT_EQ(uniform("s", "1e-3", "6").exit_status, 0);
  // Without its status file a run counts as unfinished, even though its results are still there.
  for (const char* run : {"0002", "0003", "0004", "0006"}) {
    std::remove(dir_.path_of(std::string("s/runs/") + run + "/sweep-status").c_str());
  }
  const RunResult collected = sweep({"collect", "s"});
  EXPECT_EQ(collected.exit_status, 3);
  // Four runs are missing: the first three are named, then the last after the dots, so the line
  // stays short however many there are.
  EXPECT_TRUE(contains(collected.err, "quillon-sweep: warning: 4 runs did not finish (runs 2, 3, 4, ... 6); --resume "
                                      "makes them\n"))
      << collected.err;
  // The summary line replaces the separate warnings; run 3 must not get one of its own.
  EXPECT_FALSE(contains(collected.err, "run 3 (condition")) << collected.err;
}

TEST_F(SweepResumeTest, ProvenanceSaysWhatRanWhereAndOnWhatInputs) {
  ASSERT_EQ(uniform("s", "1e-3", "2", {"--jobs", "1"}).exit_status, 0);
  ASSERT_EQ(uniform("other", "1e-3", "2", {"--jobs", "2"}).exit_status, 0);
  // One job at a time or two, the figures must be the same: the order in which runs end may not
  // show in the summary.
  EXPECT_EQ(file("s/summary.csv"), file("other/summary.csv"));
  const nlohmann::json provenance = nlohmann::json::parse(file("s/provenance.json"));
  for (const char* key : {"program", "version", "commit", "compiler", "build_flags", "host", "cpu_model", "cores",
                          "date", "command_line", "working_directory", "inputs"}) {
    EXPECT_TRUE(provenance.contains(key)) << key;
  }
  EXPECT_EQ(provenance["program"], "quillon-sweep");
  // Element 0 is the program itself, so the subcommand is at 1.
  EXPECT_EQ(provenance["command_line"][1], "run");
  EXPECT_EQ(provenance["working_directory"], dir_.path());
  EXPECT_EQ(provenance["date"].get<std::string>().size(), 20u);  // 2026-01-02T03:04:05Z
  // This sweep has just two inputs, the parameter file and the stream, listed in that order.
  ASSERT_EQ(provenance["inputs"].size(), 2u);
  EXPECT_EQ(provenance["inputs"][0]["role"], "parameters");
  // The digest is recomputed from the file on disk, so the record must describe the very bytes
  // that were read.
  EXPECT_EQ(provenance["inputs"][0]["sha256"], sha256_hex(file("params.txt")));
  EXPECT_EQ(provenance["inputs"][1]["role"], "input");
  EXPECT_EQ(provenance["inputs"][1]["name"], "input.rtp");
  EXPECT_EQ(provenance["inputs"][1]["sha256"], sha256_hex(file("input.rtp")));
}

TEST_F(SweepResumeTest, RunsThatKeepNothingLeaveTheirStatusAloneAndTheSameResults) {
  ASSERT_EQ(uniform("results", "1e-3,1e-2", "3").exit_status, 0);
  ASSERT_EQ(uniform("bare", "1e-3,1e-2", "3", {"--keep", "none"}).exit_status, 0);
  for (const char* name : {"runs.csv", "summary.csv"}) {
    EXPECT_EQ(file(std::string("bare/") + name), file(std::string("results/") + name)) << name;
  }
  // Two error rates with three replications make six runs; the first and the last are looked at.
  for (const char* run : {"0001", "0006"}) {
    const auto left = std::filesystem::directory_iterator(dir_.path_of(std::string("bare/runs/") + run));
    std::vector<std::string> names;
    for (const auto& entry : left) names.push_back(entry.path().filename().string());
    // The list must match exactly, so any result file left beside the status fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"sweep-status"}) << run;
  }
  // Finished all the same: a resumed sweep makes nothing, and collect reads the same figures.
  ASSERT_EQ(uniform("bare", "1e-3,1e-2", "3", {"--keep", "none", "--resume", "--emit-jobs", "todo.txt"}).exit_status,
            0);
  // The runs have no result files to check, so they count as finished by the figures in their
  // status alone.
  EXPECT_EQ(file("todo.txt"), "");
  ASSERT_EQ(sweep({"collect", "bare"}).exit_status, 0);
  // collect rebuilds runs.csv from those status files and must arrive at the figures of the sweep
  // that kept its results.
  EXPECT_EQ(file("bare/runs.csv"), file("results/runs.csv"));
}

TEST_F(SweepResumeTest, AGrowingPlanMakesOnlyTheRunsItLacks) {
  // The standard for the grown sweep: the same twelve runs, made in one go.
  ASSERT_EQ(uniform("once", "1e-3,1e-2", "6").exit_status, 0);
  ASSERT_EQ(uniform("grown", "1e-3,1e-2", "3").exit_status, 0);
  // Twice the replications: only the three new ones of each condition are made.
  ASSERT_EQ(uniform("grown", "1e-3,1e-2", "6", {"--resume", "--emit-jobs", "more.txt"}).exit_status, 0);
  // Two rates with six replications are 12 runs, of which 2 x 3 = 6 exist already, leaving 6.
  EXPECT_EQ(quillon::testing::text_lines(file("more.txt")).size(), 6u);
  const RunResult grown = uniform("grown", "1e-3,1e-2", "6", {"--resume"});
  ASSERT_EQ(grown.exit_status, 0) << grown.err;
  // A third, fresh sweep of the same plan supplies the expected console output: what was reused
  // may not show in the report.
  EXPECT_EQ(grown.out, uniform("again", "1e-3,1e-2", "6").out);
  for (const char* name : {"runs.csv", "summary.csv"}) {
    SCOPED_TRACE(name);
    // In run order the new replications fall between the old runs, so equal files also show that
    // reused runs were matched to their new places.
    EXPECT_EQ(file(std::string("grown/") + name), file(std::string("once/") + name));
  }
  // Another bit error rate makes only its own runs.
  ASSERT_EQ(uniform("grown", "1e-3,3e-3,1e-2", "6", {"--resume", "--emit-jobs", "ber.txt"}).exit_status, 0);
  // Three rates with six replications are 18 runs; the 12 of the two old rates are reused, though
  // the new rate stands between them in the list.
  EXPECT_EQ(quillon::testing::text_lines(file("ber.txt")).size(), 6u);
  // A smaller plan reports on its subset and deletes nothing.
  const RunResult smaller = uniform("grown", "1e-2", "2", {"--resume"});
  ASSERT_EQ(smaller.exit_status, 0) << smaller.err;
  // One rate with two replications gives 2 runs, both found among the finished ones.
  EXPECT_TRUE(contains(smaller.out, "1 conditions, 2 runs, 2 succeeded")) << smaller.out;
  // The plan now holds two runs, yet the first and the twelfth directory must both keep their
  // status.
  EXPECT_TRUE(dir_.read("grown/runs/0012/sweep-status").has_value());
  EXPECT_TRUE(dir_.read("grown/runs/0001/sweep-status").has_value());
}

}  // namespace
}  // namespace quillon::sweep
