// SPDX-License-Identifier: GPL-3.0-or-later
// The pool's in-process runs, made one after the other by a long-lived worker
// per job slot: each run leaves what it leaves in a child of its own (but no
// standard error file when it wrote nothing there), a run
// that kills its worker fails alone (the rest go on in a new worker), and a
// stop signal ends the worker and the run it holds without reporting it.
#include "tools/sweep/execute/run_pool.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

using quillon::testing::ScratchDir;

// Run `i` of the fixture: complete, failing (its pattern is empty), or
// waiting (its pattern is a FIFO without a writer) until it is killed.
enum class Kind { kComplete, kFailing, kWaiting };

void write_run(const ScratchDir& dir, Kind kind, int i) {
  dir.write("params.txt", quillon::testing::ParameterFile().text());
  std::string stream;
  for (int p = 0; p <= i; ++p) stream += std::string("\x28\0\0\0", 4) + static_cast<char>(10 * p) + std::string(3, '\0') + std::string(40, 'a');
  dir.write("input.rtp", stream);
  if (kind == Kind::kWaiting) {
    ASSERT_EQ(::mkfifo(dir.path_of("pattern.bin").c_str(), 0600), 0);
  } else {
    dir.write("pattern.bin", kind == Kind::kFailing ? std::string() : std::string(100, '\0') + std::string(100, '\x01'));
  }
}

ChildSpec spec_in(const ScratchDir& dir) {
  return ChildSpec{{"quillon", "params.txt"}, dir.path(), "run-stdout.txt", "run-stderr.txt", true};
}

// The pool's children, as the kernel lists them.
std::vector<pid_t> children() {
  std::ifstream list("/proc/thread-self/children");
  std::vector<pid_t> pids;
  pid_t pid;
  while (list >> pid) pids.push_back(pid);
  return pids;
}

// The run's files; an empty standard error counts as none.
std::map<std::string, std::string> run_files(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"run-stdout.txt", "run-stderr.txt", "data.txt"}) {
    files[name] = quillon::testing::read_path(dir.path_of(name)).value_or("(none)");
  }
  if (files["run-stderr.txt"].empty()) files["run-stderr.txt"] = "(none)";
  return files;
}

TEST(RunPoolTest, KilledWorkerFailsOnlyItsRunAndEachRunLeavesWhatItLeavesAlone) {
  const std::vector<Kind> kinds = {Kind::kComplete, Kind::kFailing, Kind::kWaiting, Kind::kComplete, Kind::kComplete};
  for (const int parallel : {1, 2}) {
    SCOPED_TRACE("parallel " + std::to_string(parallel));
    std::vector<ScratchDir> pooled(kinds.size());
    std::vector<ScratchDir> alone(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      write_run(pooled[i], kinds[i], static_cast<int>(i));
      if (kinds[i] != Kind::kWaiting) write_run(alone[i], kinds[i], static_cast<int>(i));
    }
    std::map<std::size_t, RunOutcome> outcomes;
    bool killed = false;
    const PoolResult result = run_pool(
        kinds.size(), parallel,
        [&](std::size_t i, ChildSpec* child, std::string*) {
          *child = spec_in(pooled[i]);
          return true;
        },
        [&](std::size_t i, const RunOutcome& outcome, std::string*) {
          outcomes[i] = outcome;
          return true;
        },
        [&] {
          // The waiting run holds its worker once the runs before it have ended.
          if (killed || outcomes.size() < 2) return;
          for (const pid_t pid : children()) {
            std::error_code ignored;
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ignored) ==
                std::filesystem::canonical(pooled[2].path())) {
              // What the run wrote to standard error before it was killed stays.
              std::ofstream(std::filesystem::path("/proc/" + std::to_string(pid) + "/fd/2"), std::ios::app)
                  << "last words\n";
              ::kill(pid, SIGKILL);
              killed = true;
            }
          }
        });
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_FALSE(result.interrupted);
    ASSERT_EQ(outcomes.size(), kinds.size());
    EXPECT_EQ(outcomes[2].kind, RunOutcome::Kind::kSignalled);
    EXPECT_EQ(outcomes[2].code, SIGKILL);
    EXPECT_EQ(run_files(pooled[2])["run-stderr.txt"], "last words\n");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == Kind::kWaiting) continue;
      SCOPED_TRACE("run " + std::to_string(i));
      std::string error;
      const RunOutcome by_itself = run_child(spec_in(alone[i]), &error);
      EXPECT_EQ(outcomes[i].kind, by_itself.kind);
      EXPECT_EQ(outcomes[i].code, by_itself.code);
      EXPECT_EQ(run_files(pooled[i]), run_files(alone[i]));
    }
    EXPECT_TRUE(children().empty()) << "a worker outlived the pool";
  }
}

// A worker that ends while idle takes no run with it: the next run, sent to
// it before the pool has seen it go, is made by a new worker.
TEST(RunPoolTest, WorkerGoneBetweenRunsCostsNoRun) {
  std::vector<ScratchDir> dirs(3);
  for (std::size_t i = 0; i < dirs.size(); ++i) write_run(dirs[i], Kind::kComplete, static_cast<int>(i));
  std::map<std::size_t, RunOutcome> outcomes;
  const PoolResult result = run_pool(
      dirs.size(), 1,
      [&](std::size_t i, ChildSpec* child, std::string*) {
        *child = spec_in(dirs[i]);
        return true;
      },
      [&](std::size_t i, const RunOutcome& outcome, std::string*) {
        outcomes[i] = outcome;
        if (i != 0) return true;
        // The idle worker ends, and is gone (a zombie) before the next run is sent.
        for (const pid_t pid : children()) {
          ::kill(pid, SIGKILL);
          std::string state;
          while (state != "Z") {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string field;
            stat >> field >> field >> state;
          }
        }
        return true;
      },
      [] {});
  EXPECT_TRUE(result.error.empty()) << result.error;
  ASSERT_EQ(outcomes.size(), dirs.size());
  for (const auto& [i, outcome] : outcomes) EXPECT_TRUE(outcome.succeeded()) << i << ": " << outcome.describe();
  EXPECT_TRUE(children().empty()) << "a worker outlived the pool";
}

TEST(RunPoolTest, StopSignalEndsTheWorkersWithoutReportingTheirRuns) {
  std::vector<ScratchDir> dirs(3);
  const std::vector<Kind> kinds = {Kind::kComplete, Kind::kWaiting, Kind::kComplete};
  for (std::size_t i = 0; i < kinds.size(); ++i) write_run(dirs[i], kinds[i], static_cast<int>(i));
  std::vector<std::size_t> reported;
  bool sent = false;
  const PoolResult result = run_pool(
      kinds.size(), 1,
      [&](std::size_t i, ChildSpec* child, std::string*) {
        *child = spec_in(dirs[i]);
        return true;
      },
      [&](std::size_t i, const RunOutcome&, std::string*) {
        reported.push_back(i);
        return true;
      },
      [&] {
        if (!sent && !reported.empty()) ::kill(::getpid(), SIGTERM);  // blocked here: the pool takes it
        sent = sent || !reported.empty();
      });
  EXPECT_TRUE(result.interrupted);
  EXPECT_EQ(result.signal_number, SIGTERM);
  EXPECT_EQ(reported, std::vector<std::size_t>{0});
  EXPECT_TRUE(children().empty()) << "a worker outlived the pool";
}

}  // namespace
}  // namespace quillon::sweep
