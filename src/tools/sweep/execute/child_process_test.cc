// SPDX-License-Identifier: GPL-3.0-or-later
// Children of the sweep, started as the quillon program (exec) and as a run
// inside the forked child (in process): an in-process run leaves exactly what
// quillon run by hand leaves, and a sweep of in-process runs (the default)
// exactly what the same sweep starting quillon leaves; a killed child fails
// only itself, and every child ends when the process that started it is
// killed.
#include "tools/sweep/execute/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Every file under `directory`, by its name relative to it.
std::map<std::string, std::string> files_under(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), directory).string()] =
          quillon::testing::read_path(entry.path().string()).value_or("");
    }
  }
  return files;
}

// Every file directly in `directory`, by name.
std::map<std::string, std::string> files_in(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = quillon::testing::read_path(entry.path().string()).value_or("");
    }
  }
  return files;
}

// A run whose pattern is a FIFO without a writer: it waits in the pattern's
// open until a writer comes, or until it is killed.
void write_waiting_run(const ScratchDir& dir) {
  dir.write("params.txt", quillon::testing::ParameterFile().text());
  dir.write("input.rtp", std::string("\x28\0\0\0\0\0\0\0", 8) + std::string(40, 'p'));
  ASSERT_EQ(::mkfifo((dir.path_of("pattern.bin")).c_str(), 0600), 0);
}

ChildSpec spec_in(const ScratchDir& dir, bool in_process) {
  return ChildSpec{{QUILLON_BINARY, "params.txt"}, dir.path(), "run-stdout.txt", "run-stderr.txt", in_process};
}

// Waits up to five seconds for `pid` to end; false if it did not.
bool wait_a_while(pid_t pid, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Waits up to five seconds for `pid` to have entered `directory`, which it
// does after it asked to end with its parent.
bool entered(pid_t pid, const std::string& directory) {
  const std::string wanted = std::filesystem::canonical(directory).string();
  const std::string cwd = "/proc/" + std::to_string(pid) + "/cwd";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(cwd, ignored).string() == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Lets a waiting run go on (it then ends soon), so that no test leaves it behind.
void release_waiting_run(const ScratchDir& dir) {
  const int writer = ::open((dir.path_of("pattern.bin")).c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
}

TEST(ChildProcessTest, InProcessRunLeavesWhatQuillonLeavesByHand) {
  struct Case {
    const char* name;
    std::string pattern;
    int exit_code;
  };
  const Case cases[] = {
      {"complete run", std::string(100, '\0') + std::string(100, '\x01'), 0},
      {"fatal error", "", 255},  // an empty pattern cannot be read
  };
  std::string stream;
  for (int i = 0; i < 30; ++i) {
    stream += std::string("\x28\0\0\0", 4) + static_cast<char>(10 * i) + std::string(3, '\0');
    stream += std::string(40, static_cast<char>('a' + i % 26));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir in_process;
    ScratchDir by_hand;
    for (const ScratchDir* dir : {&in_process, &by_hand}) {
      dir->write("params.txt", quillon::testing::ParameterFile().text());
      dir->write("pattern.bin", c.pattern);
      dir->write("input.rtp", stream);
    }
    std::string error;
    const RunOutcome outcome = run_child(spec_in(in_process, true), &error);
    ASSERT_EQ(error, "");
    const RunResult single = quillon::testing::run_program(by_hand, {QUILLON_BINARY, "params.txt"});
    EXPECT_EQ(outcome.kind, RunOutcome::Kind::kExited);
    EXPECT_EQ(outcome.code, c.exit_code);
    EXPECT_EQ(single.exit_status, c.exit_code);
    std::map<std::string, std::string> files = files_in(in_process.path());
    EXPECT_EQ(files["run-stdout.txt"], single.out);
    EXPECT_EQ(files["run-stderr.txt"], single.err);
    files.erase("run-stdout.txt");
    files.erase("run-stderr.txt");
    EXPECT_EQ(files, files_in(by_hand.path()));
  }
}

TEST(ChildProcessTest, SweepRunsInProcessLeaveWhatRunsOfTheProgramLeave) {
  ScratchDir work;
  work.write("params.txt", quillon::testing::ParameterFile().text());
  std::string pattern(997, '\0');
  for (std::size_t i = 3; i < pattern.size(); i += 89) pattern[i] = 0x24;
  work.write("pattern.bin", pattern);
  std::string stream;
  for (int i = 0; i < 25; ++i) {
    stream += std::string("\x30\0\0\0", 4) + static_cast<char>(8 * i) + std::string(3, '\0');
    stream += std::string(48, static_cast<char>('A' + i));
  }
  work.write("input.rtp", stream);
  // Both sweeps go to the same directory (its name is in the logs), one after the other.
  std::map<std::string, std::string> outcomes[2];
  for (const bool in_process : {true, false}) {
    std::vector<std::string> argv{SWEEP_BINARY, "run",     "params.txt", "--starts",
                                  "4",          "--jobs",  "2",          "--out",
                                  "sweep",      "--quiet", "--keep",     "all"};
    if (!in_process) argv.insert(argv.end(), {"--quillon", QUILLON_BINARY});
    const RunResult sweep = quillon::testing::run_program(work, argv);
    ASSERT_EQ(sweep.exit_status, 0) << sweep.err;
    outcomes[in_process ? 0 : 1] = files_under(work.path_of("sweep"));
    outcomes[in_process ? 0 : 1].erase("run-times.csv");  // how long each took
    outcomes[in_process ? 0 : 1].erase("report.html");    // which shows those times
    // The command lines differ, and so does the hour: provenance is apart from the results.
    EXPECT_EQ(outcomes[in_process ? 0 : 1].erase("provenance.json"), 1u);
    std::filesystem::remove_all(work.path_of("sweep"));
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_GT(outcomes[0].size(), 4u * 5);  // every run's files and the sweep's own
}

TEST(ChildProcessTest, KilledChildFailsOnlyItself) {
  for (const bool in_process : {false, true}) {
    SCOPED_TRACE(in_process ? "in process" : "exec");
    ScratchDir waiting_dir;
    write_waiting_run(waiting_dir);
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    std::string error;
    const pid_t waiting = start_child(spec_in(waiting_dir, in_process), mask, &error);
    ASSERT_GT(waiting, 0) << error;

    ScratchDir other_dir;
    other_dir.write("params.txt", quillon::testing::ParameterFile().text());
    other_dir.write("pattern.bin", std::string(100, '\0'));
    other_dir.write("input.rtp", std::string("\x28\0\0\0\0\0\0\0", 8) + std::string(40, 'p'));
    const RunOutcome other = run_child(spec_in(other_dir, in_process), &error);
    EXPECT_TRUE(other.succeeded()) << other.describe();

    ::kill(waiting, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(waiting, &status, 0), waiting);
    const RunOutcome killed = outcome_from_wait_status(status);
    EXPECT_EQ(killed.kind, RunOutcome::Kind::kSignalled);
    EXPECT_EQ(killed.code, SIGKILL);
  }
}

TEST(ChildProcessTest, ChildEndsWhenItsStarterIsKilled) {
  // Orphans come to this process, so that the child can be waited for here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const bool in_process : {false, true}) {
    SCOPED_TRACE(in_process ? "in process" : "exec");
    ScratchDir dir;
    write_waiting_run(dir);
    int pid_pipe[2];
    ASSERT_EQ(::pipe(pid_pipe), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      sigset_t mask;
      ::sigprocmask(SIG_SETMASK, nullptr, &mask);
      std::string error;
      const pid_t child = start_child(spec_in(dir, in_process), mask, &error);
      if (::write(pid_pipe[1], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(pid_pipe[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(pid_pipe[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(pid_pipe[0]);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(entered(child, dir.path()));

    ::kill(starter, SIGKILL);
    ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
    int status = 0;
    const bool ended = wait_a_while(child, &status);
    if (!ended) {
      release_waiting_run(dir);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the child outlived its starter";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace quillon::sweep
