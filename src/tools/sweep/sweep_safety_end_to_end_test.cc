// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-sweep never writes over a file it reads, never lets a run write
// over the sweep's own files or outside its directory, never counts a run
// without results as a success, and leaves no process behind when stopped.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/small_file_system.h"
#include "support/sweep/small_sweep.h"

namespace quillon::sweep {
namespace {

using quillon::testing::ParameterFile;
using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_program(const ScratchDir& dir, const std::string& name, const std::string& text) {
  dir.write(name, text);
  std::filesystem::permissions(dir.path_of(name), std::filesystem::perms::owner_all);
}

// Gives each test a scratch directory with a parameter file, a pattern, an input stream and the
// program sim. sim saves the simulator's exit status before it spoils any file and then exits with
// that status, so a spoiled run still ends as the simulator did.
class SweepSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.write("params.txt", ParameterFile().text());
    work_.write("pattern.bin", std::string(100, '\0'));
    work_.write("input.rtp", quillon::testing::rtp_stream({{40, 0, ""}, {40, 20, ""}, {40, 40, ""}}));
    // The real simulator; -p 1 then empties the run's data.txt and -p 2
    // removes its statistics file, as a broken simulator might.
    write_program(work_, "sim",
                  std::string("#!/bin/sh\n'") + QUILLON_BINARY +
                      "' \"$@\"; s=$?\ncase $9 in 1) : > data.txt ;; 2) rm -f statistics.txt ;; esac\nexit $s\n");
  }


 public:
  // Public because a RefusalCase setup calls it through a SweepSafetyTest pointer, which the class
  // derived for a test may not do with a protected member.
  RunResult sweep(const std::vector<std::string>& args) { return testing::run_sweep(work_, args); }

 protected:
  ScratchDir work_;
};

// One command line that must be refused. The test puts args between "run" and the --quillon and
// --out options, and calls setup, when there is one, before it records the state of the directory.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after "run", with the sim as --quillon
  std::string error;              // a part of the error line
  std::function<void(SweepSafetyTest*, const ScratchDir&)> setup = {};
};

// Covers three kinds of clash: an output that is an input, under its own name or through a
// symbolic or hard link; two outputs that are one file; and a run's output that takes a name the
// sweep uses in the run directory.
TEST_F(SweepSafetyTest, OutputsThatAreInputsOrOwnFilesAreRefusedBeforeAnythingIsMade) {
  // Makes a setup that writes an edited parameter file. The returned lambda holds name and edit by
  // value, as it runs after this call has returned.
  const auto own = [](const char* name, std::function<void(ParameterFile&)> edit) {
    return [name, edit](SweepSafetyTest*, const ScratchDir& dir) {
      ParameterFile parameters;
      edit(parameters);
      dir.write(name, parameters.text());
    };
  };
  const RefusalCase cases[] = {
      {"--emit-jobs over the experiment file",
       {"exp.toml", "--emit-jobs", "exp.toml"},
       "--emit-jobs: the output exp.toml is the input exp.toml (the same file)",
       [](SweepSafetyTest* test, const ScratchDir& dir) {
         const RunResult printed = test->sweep({"run", "params.txt", "--starts", "2", "--print-experiment"});
         dir.write("exp.toml", printed.out);
       }},
      {"--emit-jobs over the --video stream",
       {"params.txt", "--starts", "2", "--video", "sent.264", "--emit-jobs", "sent.264"},
       "--emit-jobs: the output sent.264 is the input ",
       [](SweepSafetyTest*, const ScratchDir& dir) { dir.write("sent.264", "not really H.264"); }},
      {"--emit-jobs over the --quillon program",
       {"params.txt", "--starts", "2", "--emit-jobs", "sim"},
       "--emit-jobs: the output sim is the input "},
      {"--emit-jobs through a link to the pattern",
       {"params.txt", "--starts", "2", "--emit-jobs", "jobs.txt"},
       "--emit-jobs: the output jobs.txt is the input ",
       [](SweepSafetyTest*, const ScratchDir& dir) {
         std::filesystem::create_symlink("pattern.bin", dir.path_of("jobs.txt"));
       }},
      {"--append-data-txt into a parameter file named data.txt",
       {"data.txt", "--starts", "2", "--append-data-txt"},
       "--append-data-txt: the output data.txt is the input data.txt",
       [](SweepSafetyTest*, const ScratchDir& dir) { dir.write("data.txt", ParameterFile().text()); }},
      {"--append-data-txt into an input stream hard-linked as data.txt",
       {"params.txt", "--starts", "2", "--append-data-txt"},
       "--append-data-txt: the output data.txt is the input ",
       [](SweepSafetyTest*, const ScratchDir& dir) {
         // A hard link has no target to follow, so the two names can be matched only by the
         // identity of the file, not by comparing paths.
         std::filesystem::create_hard_link(dir.path_of("input.rtp"), dir.path_of("data.txt"));
       }},
      {"--emit-jobs into the data.txt that --append-data-txt writes",
       {"params.txt", "--starts", "2", "--emit-jobs", "./data.txt", "--append-data-txt"},
       "the outputs ./data.txt and data.txt are the same file"},
      {"an output stream named as the sweep's standard output file",
       {"out.txt", "--starts", "2"},
       "the output RTP stream may not be named sweep-stdout.txt: the sweep keeps its own file there (out.txt)",
       own("out.txt", [](ParameterFile& p) { p.output = "sweep-stdout.txt"; })},
      {"a log report named ./sweep-status, kept",
       {"log.par", "--starts", "2", "--keep", "all"},
       "the log report may not be named ./sweep-status: the sweep keeps its own file there",
       own("log.par", [](ParameterFile& p) { p.log_report = "./sweep-status"; })},
      {"a statistics file named .//sweep-status",
       {"stat.par", "--starts", "2"},
       "the statistics file may not be named .//sweep-status: the sweep keeps its own file there",
       own("stat.par", [](ParameterFile& p) { p.statistics = ".//sweep-status"; })},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir& dir = work_;
    // The cases share one directory, so leftovers go first: the data.txt or jobs.txt of one case
    // would otherwise be there for the next. Removing a link leaves pattern.bin and input.rtp in
    // place.
    std::filesystem::remove_all(dir.path_of("sweep"));
    std::filesystem::remove(dir.path_of("data.txt"));
    std::filesystem::remove(dir.path_of("jobs.txt"));
    if (c.setup) c.setup(this, dir);
    // Taken after setup, so that the comparison below sees only what the refused command did.
    const auto before = dir.files();
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--quillon", dir.path_of("sim"), "--out", "sweep"});
    const RunResult run = sweep(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    EXPECT_EQ(dir.files(), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path_of("sweep")));
  }
}

// collect takes what the sweep directory records as its inputs.
TEST_F(SweepSafetyTest, CollectNeverAppendsToAnInputOfTheSweep) {
  // The input is named data.txt, the very file that --append-data-txt writes. With --emit-jobs the
  // first command only plans, so collect has to learn of the input from the sweep directory.
  ParameterFile parameters;
  parameters.input = "data.txt";
  work_.write("p.txt", parameters.text());
  work_.write("data.txt", *work_.read("input.rtp"));
  const RunResult planned =
      sweep({"run", "p.txt", "--starts", "2", "--out", "sweep", "--emit-jobs", "jobs.txt"});
  ASSERT_EQ(planned.exit_status, 0) << planned.err;
  const RunResult collected = sweep({"collect", "sweep", "--append-data-txt"});
  EXPECT_EQ(collected.exit_status, 1);
  EXPECT_TRUE(contains(collected.err, "--append-data-txt: the output data.txt is the input " + work_.path_of("data.txt")))
      << collected.err;
  EXPECT_EQ(work_.read("data.txt"), work_.read("input.rtp"));
  EXPECT_FALSE(work_.read("sweep/runs.csv").has_value());
}

// Each line of the --emit-jobs file is one job, so a line break in the directory's name would cut
// a job in two. Neither the directory nor the jobs file may be left behind.
TEST_F(SweepSafetyTest, AnOutNameWithALineBreakIsRefused) {
  const RunResult run =
      sweep({"run", "params.txt", "--starts", "2", "--out", "two\nlines", "--emit-jobs", "jobs.txt"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(contains(run.err, "--out: the sweep directory's name holds a line break")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(work_.path_of("two\nlines")));
  EXPECT_FALSE(std::filesystem::exists(work_.path_of("jobs.txt")));
}

TEST_F(SweepSafetyTest, ARunWithoutStatisticsOrSummaryValuesFails) {
  // The three starts give runs 1 to 3 the -p values 0, 1 and 2, which sim turns into an intact
  // run, an empty data.txt and a missing statistics file. The exit status does not show the
  // damage, so the sweep must look at the files. Its own exit status 3 means that some run failed.
  work_.write("starts.txt", "0 1 2");
  const RunResult run = sweep({"run", "params.txt", "--start-list", "starts.txt", "--quillon", work_.path_of("sim"),
                               "--out", "sweep", "--quiet"});
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_FALSE(contains(run.err, "run 1 ")) << run.err;
  EXPECT_TRUE(contains(run.err, "run 2 (condition 1, replication 1) failed: the run appended nothing to "
                                "runs/0002/data.txt"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "run 3 (condition 1, replication 2) failed: the run left no statistics file "
                                "runs/0003/statistics.txt"))
      << run.err;
}

// `job DIR N` reads its condition's file again: an edited one gets the checks
// that planning gave it, and writes nothing.
TEST_F(SweepSafetyTest, AJobRefusesAnEditedConditionFile) {
  const RunResult planned = sweep({"run", "params.txt", "--starts", "2", "--quillon", work_.path_of("sim"), "--out",
                                   "sweep", "--emit-jobs", "jobs.txt"});
  ASSERT_EQ(planned.exit_status, 0) << planned.err;
  const struct {
    std::string log_report;
    std::string error;
  } cases[] = {
      {work_.path_of("outside.txt"), "is an absolute name"},
      {"../../../outside.txt", "leaves the run's directory through \"..\""},
      {"./sweep-status", "the log report may not be named ./sweep-status"},
  };
  // The relative name climbs three levels because the run directory is sweep/runs/0001: the steps
  // reach sweep/runs, then sweep, then the scratch directory. The first two cases therefore name
  // the same outside.txt, which must never appear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_report);
    ParameterFile edited;
    edited.log_report = c.log_report;
    work_.write("sweep/conditions/0001.txt", edited.text());
    const RunResult job = sweep({"job", "sweep", "1", "--quillon", work_.path_of("sim")});
    EXPECT_EQ(job.exit_status, 1);
    EXPECT_TRUE(contains(job.err, "run 1: ")) << job.err;
    EXPECT_TRUE(contains(job.err, c.error)) << job.err;
    EXPECT_FALSE(std::filesystem::exists(work_.path_of("outside.txt")));
    EXPECT_FALSE(std::filesystem::exists(work_.path_of("sweep/runs/0001/sweep-status")));
  }
}

// The sweep's own writes on a full disk (a small file system of the test's
// own) say why they failed.
TEST_F(SweepSafetyTest, WritesOnAFullDiskSayWhy) {
  quillon::testing::SmallFileSystem disk(work_, "disk", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const RunResult made = sweep({"run", "params.txt", "--starts", "2", "--quillon", work_.path_of("sim"), "--out",
                                "disk/recorded", "--quiet"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const RunResult planned = sweep({"run", "params.txt", "--channel", "uniform", "--ber", "0.01", "--quillon",
                                   work_.path_of("sim"), "--out", "disk/generated", "--emit-jobs", "jobs.txt"});
  ASSERT_EQ(planned.exit_status, 0) << planned.err;
  // Filled only now: the recorded sweep and the planned one have to succeed first, so that the
  // failures below come from the writes of collect and job.
  disk.fill("filler", 0);
  const RunResult collected = sweep({"collect", "disk/recorded"});
  EXPECT_EQ(collected.exit_status, 1);
  EXPECT_TRUE(collected.err.ends_with("/disk/recorded/runs.csv: No space left on device\n")) << collected.err;
  const RunResult job = sweep({"job", "disk/generated", "1", "--quillon", work_.path_of("sim")});
  EXPECT_EQ(job.exit_status, 1);
  EXPECT_TRUE(contains(job.err, "disk/generated/runs/0001/sweep-pattern.bin: No space left on device")) << job.err;
}

TEST_F(SweepSafetyTest, MessagesNameWhatIsWrong) {
  // The carriage return must come back escaped in the message, since printed raw it would only
  // move the cursor.
  const RunResult carriage_return = sweep({"run", "params.txt", "--set", "compressed_header=3\r", "--out", "sweep"});
  EXPECT_EQ(carriage_return.exit_status, 1);
  EXPECT_TRUE(contains(carriage_return.err, "--set compressed_header value \"3\\r\" holds a blank")) << carriage_return.err;
  std::filesystem::create_directory(work_.path_of("streams"));
  const RunResult directory = sweep({"run", "params.txt", "--set", "input=streams", "--channel", "uniform", "--ber",
                                     "0.01", "--out", "sweep"});
  EXPECT_EQ(directory.exit_status, 1);
  EXPECT_TRUE(contains(directory.err, "/streams: it is a directory")) << directory.err;
}

// True once `pid` is gone: no such process, or one that has ended and waits
// only to be reaped.
bool process_gone(pid_t pid) {
  // Signal 0 sends nothing and only tests whether the process exists. A zombie still exists by
  // this test, hence the look at its state below.
  if (::kill(pid, 0) != 0) return true;
  // The process may vanish between the two looks; then the text is empty, no parenthesis is found
  // and it counts as gone.
  const std::string stat = quillon::testing::read_path("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The state letter follows the command name, which stands in parentheses and may hold a ')'
  // itself, so the last one is sought. In "1234 (sleep) Z 1" it is at index 11 and the state at
  // 13.
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || (paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// Polls every 20 ms until the condition holds or the limit has passed. The condition is tested
// before the clock, so it is tried at least once, and once more after the last sleep.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// sleep is started by the sleeper script and not by the sweep, so ending the script alone would
// leave it running. SIGKILL cannot be caught, so in that case the clean-up cannot depend on a
// handler in the sweep. The 300 seconds outlast the waits below, so a sleep that ends by itself
// cannot pass for one that was stopped.
TEST_F(SweepSafetyTest, StoppingTheSweepEndsWhatItsRunsStarted) {
  // The pid is written under a temporary name and then renamed, so that the test never reads a
  // half-written sleep.pid. The final wait keeps the script running as long as its sleep.
  write_program(work_, "sleeper", "#!/bin/sh\nsleep 300 &\necho $! > sleep.pid.tmp\nmv sleep.pid.tmp sleep.pid\nwait\n");
  for (const int signal_number : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    std::filesystem::remove_all(work_.path_of("sweep"));
    quillon::testing::RunningProgram sweep(
        work_, {SWEEP_BINARY, "run", "params.txt", "--starts", "2", "--jobs", "2", "--quillon",
                work_.path_of("sleeper"), "--out", "sweep", "--quiet"},
        {.standard_input = "", .timeout_seconds = 30});
    std::vector<pid_t> sleeps;
    for (const char* run : {"sweep/runs/0001/sleep.pid", "sweep/runs/0002/sleep.pid"}) {
      ASSERT_TRUE(wait_until([&] { return work_.read(run).has_value(); }, std::chrono::seconds(10))) << run;
      sleeps.push_back(static_cast<pid_t>(std::stol(*work_.read(run))));
    }
    ::kill(sweep.pid(), signal_number);
    const RunResult ended = sweep.wait();
    EXPECT_NE(ended.exit_status, 0);
    for (const pid_t pid : sleeps) {
      EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, std::chrono::seconds(5))) << "sleep " << pid;
      if (!process_gone(pid)) ::kill(pid, SIGKILL);
    }
  }
}

}  // namespace
}  // namespace quillon::sweep
