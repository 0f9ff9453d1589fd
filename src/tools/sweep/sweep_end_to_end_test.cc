// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the quillon-sweep binary, against a fake simulator that
// the tests write: a shell script whose results and exit follow from -p.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/sweep/csv_rows.h"
#include "support/sweep/small_sweep.h"
#include "tools/sweep/report/factor_plots.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// The fake simulator. -p 13 fails with an error line, -p 17 is killed, -p 40
// hangs; any other P succeeds with a packet loss rate of P/1000, P lost
// packets and a simulation time of 1000 + P ms.
const char kFakeQuillon[] = R"(#!/bin/sh
printf '%s\n' "$@" > args.txt
out=$7
p=$9
case $p in
13) printf 'some note\n!!error in module LOSS-GENERATOR: illegal value 13 for pattern start position\n' >&2; exit 255 ;;
17) kill -9 $$ ;;
40) exec sleep 30 ;;
esac
d='----------------------------------------------------------------------------'
{
printf '%s\nLOSS-GENERATOR: Statistics:\n\n' $d
printf 'total number of bits transmitted:      %10d\n' $((8000 + p))
printf 'number of erroneous bits:              %10d\n' $p
printf 'bit error rate:                      1.000000e-003\n\n'
printf 'total number of frames transmitted:    %10d\n' 100
printf 'number of erroneous frames:            %10d\n' $p
printf 'frame error rate:                    2.000000e-002\n'
printf '%s\nPACKET-DATA-AGENT: Statistics:\n\n' $d
printf 'total number of RTP packets transmitted:      %10d\n' 1000
printf 'number of lost RTP packets:                   %10d\n' $p
printf 'packet loss rate:                             %s.000000e-003\n\n' $p
printf 'effective bitrate (including RTP header):      12.500000 kbit/s\n'
printf 'effective net bitrate (excluding RTP header):  10.000000 kbit/s\n'
printf '%s\nRADIO-LINK-AGENT: Statistics:\n\n' $d
printf 'total number of radio link frames transmitted:  %10d\n' 100
printf 'number of retransmissions:                      %10d\n' 0
printf 'number of dummy frames:                         %10d\n\n' 3
printf 'total bitrate (including radio link header):                64.000000 kbit/s\n'
printf 'total net bitrate (excluding radio link header):            62.400000 kbit/s\n'
printf 'effective net bitrate (including only correct data bits):   40.000000 kbit/s\n'
printf '%s\ntotal simulation time: %d ms\n%s\n' $d $((1000 + p)) $d
} > statistics.txt
printf 'delivered %s\n' $p > "$out"
printf '%d\t%s.000000e-003\t%d\t' $((8000 + p)) $p $((1000 + p)) >> data.txt
printf 'console report\n'
)";

// The values a successful fake run appends to data.txt.
std::string fake_data_txt(int p) {
  // For p = 30 this gives 8030, 30.000000e-003 and 1030, each followed by a tab. There is no line
  // break, just as in the script's last printf to data.txt, so the values of several runs follow
  // each other on one line.
  return std::to_string(8000 + p) + "\t" + std::to_string(p) + ".000000e-003\t" + std::to_string(1000 + p) + "\t";
}

using testing::Row;

// A file that cannot be read is taken as empty text, so its absence shows in the checks of the
// rows and not as an error here.
std::vector<Row> read_csv(const std::string& path) {
  return testing::csv_rows(quillon::testing::read_path(path).value_or(""));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture object for each test, so each test has its own work_ and the
// names of sweep directories need to differ only within one test.
class SweepEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.write("params.txt", quillon::testing::ParameterFile().text());
    // The pattern sizes set the valid start positions: 0 to 99 for this one and 0 to 9 for
    // short.bin. The expected plans and the "lies outside pattern" message depend on them, so a
    // change of size changes those tests too.
    work_.write("pattern.bin", std::string(100, '\0'));
    work_.write("short.bin", std::string(10, '\0'));
    work_.write("input.rtp", std::string(20, 'x'));
    work_.write("fake-quillon", kFakeQuillon);
    // The script must be executable: run_command checks the --quillon program with access and X_OK
    // before it makes the sweep directory.
    std::filesystem::permissions(work_.path_of("fake-quillon"), std::filesystem::perms::owner_all);
  }

  // quillon-sweep run params.txt --quillon fake-quillon <args>, in the work directory.
  RunResult run(std::vector<std::string> args) {
    std::vector<std::string> argv = {SWEEP_BINARY, "run", "params.txt", "--quillon", work_.path_of("fake-quillon")};
    argv.insert(argv.end(), args.begin(), args.end());
    return quillon::testing::run_program(work_, argv);
  }

  // Passes the arguments as they are, with no parameter file or simulator added. It serves
  // collect, the help texts and command lines that are meant to be refused.
  RunResult sweep(std::vector<std::string> args) {
    return testing::run_sweep(work_, std::move(args));
  }

  // Each call writes the same starts.txt, so a later list replaces an earlier one. A test that
  // needs one list for two sweeps keeps the returned name and uses it twice.
  std::string starts(const std::string& list) {
    work_.write("starts.txt", list);
    return work_.path_of("starts.txt");
  }

  // "pattern:start" of every run in a sweep directory's plan.
  std::vector<std::string> planned(const std::string& directory) {
    // plan.csv names its condition by a number counted from 1, hence the - 1 for the row. The
    // pattern's name is stored in full, and cutting the work directory and the slash after it
    // turns WORK/pattern.bin with start 25 into "pattern.bin:25".
    const auto conditions = read_csv(work_.path_of(directory) + "/conditions.csv");
    std::vector<std::string> runs;
    for (const auto& row : read_csv(work_.path_of(directory) + "/plan.csv")) {
      const auto& condition = conditions.at(std::stoul(row.at("condition")) - 1);
      runs.push_back(condition.at("pattern_file").substr(work_.path().size() + 1) + ":" + row.at("start_position"));
    }
    return runs;
  }

  ScratchDir work_;
};

// Mixes two good starts with one that exits with an error line and one that is killed by a signal,
// so that both kinds of failure pass through the result files, the table, the warnings and the
// exit status.
TEST_F(SweepEndToEndTest, RunsEveryStartCountsFailuresAndReportsTheirErrorLines) {
  const RunResult result =
      run({"--start-list", starts("0 13 17 50"), "--jobs", "2", "--out", "sweep", "--keep", "all"});
  // Status 3 says that some run failed. The files checked below must be written all the same.
  EXPECT_EQ(result.exit_status, 3) << result.err;

  const auto rows = read_csv(work_.path_of("sweep/runs.csv"));
  // An assertion that ends the test, because the loop and the checks after it index both the rows
  // and the four expected entries.
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    const char* start;
    const char* status;
    const char* error;
    const char* loss;
  } expected[] = {
      {"0", "0", "", "0.000000e-003"},
      {"13", "255", "exit status 255: !!error in module LOSS-GENERATOR: illegal value 13 for pattern start position",
       ""},
      {"17", "signal 9", "killed by signal 9", ""},
      {"50", "0", "", "50.000000e-003"},
  };
  // Row i belongs to run i + 1 whichever of the two jobs finished first. A failed run keeps its
  // row, with its reason in the error column and an empty loss rate.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].start);
    EXPECT_EQ(rows[i].at("run"), std::to_string(i + 1));
    EXPECT_EQ(rows[i].at("pattern"), "pattern.bin");
    EXPECT_EQ(rows[i].at("start_position"), expected[i].start);
    EXPECT_EQ(rows[i].at("exit_status"), expected[i].status);
    EXPECT_EQ(rows[i].at("error"), expected[i].error);
    EXPECT_EQ(rows[i].at("packet_loss_rate"), expected[i].loss);
  }
  // The script reports 1000 + P ms, so start 50 gives 1050.
  EXPECT_EQ(rows[3].at("simulation_time_ms"), "1050");
  EXPECT_EQ(rows[3].at("link_total_net_bitrate_kbps"), "62.400000");

  const auto summary = read_csv(work_.path_of("sweep/summary.csv"));
  ASSERT_EQ(summary.size(), 1u);
  const Row& loss = summary[0];
  // All four runs are counted here, but the figures rest on the two that succeeded: the mean is
  // (0.000 + 0.050) / 2 = 0.025.
  EXPECT_EQ(loss.at("runs"), "4");
  EXPECT_EQ(loss.at("succeeded"), "2");
  EXPECT_EQ(loss.at("packet_loss_rate_n"), "2");
  EXPECT_EQ(loss.at("packet_loss_rate_mean"), "0.025");
  // t(0.975, 1) = 12.7062047; s = 0.0353553; half width = 0.3176551.
  EXPECT_EQ(loss.at("packet_loss_rate_ci95_low").substr(0, 8), "-0.29265");
  // The bounds are 0.025 - 0.3176551 = -0.2926551 and 0.025 + 0.3176551 = 0.3426551. Comparing the
  // leading digits leaves the number of digits written open.
  EXPECT_EQ(loss.at("packet_loss_rate_ci95_high").substr(0, 7), "0.34265");

  EXPECT_TRUE(contains(result.out, "1 conditions, 4 runs, 2 succeeded, 2 failed")) << result.out;
  EXPECT_TRUE(contains(result.out, "packet_loss_rate")) << result.out;
  // Runs and conditions are numbered from 1 but replications from 0, so run 2 of the only
  // condition is replication 1. The warning carries the line starting with !! and leaves out the
  // note the script prints before it.
  EXPECT_TRUE(contains(result.err, "quillon-sweep: warning: run 2 (condition 1, replication 1) failed: exit status 255: !!error in module "
                                   "LOSS-GENERATOR: illegal value 13 for pattern start position"))
      << result.err;
  EXPECT_TRUE(contains(result.err, "quillon-sweep: warning: run 3 (condition 1, replication 2) failed: killed by signal 9")) << result.err;
  // Done means ended, well or not: the two failures are among the 4 of 4.
  EXPECT_TRUE(contains(result.err, "quillon-sweep: 4/4 runs done, 2 failed, 1/1 conditions done")) << result.err;

  // Each run worked in its own directory and got absolute input names.
  EXPECT_EQ(quillon::testing::text_lines(quillon::testing::read_path(work_.path_of("sweep/runs/0004/args.txt")).value_or("")),
            (std::vector<std::string>{work_.path_of("sweep/conditions/0001.txt"), "-e", work_.path_of("pattern.bin"), "-i",
                                      work_.path_of("input.rtp"),
                                      "-o", "output.rtp", "-p", "50"}));
  // The script takes its output name from $7 and P from $9, so it depends on the argument order
  // checked just above. The output name is relative and therefore lands in the run's own
  // directory.
  EXPECT_EQ(work_.read("sweep/runs/0004/output.rtp").value_or(""), "delivered 50\n");
  EXPECT_EQ(work_.read("sweep/runs/0001/sweep-stdout.txt").value_or(""), "console report\n");
  // The script appends to data.txt in its current directory. None may appear in the work
  // directory, as this sweep did not ask for --append-data-txt.
  EXPECT_FALSE(work_.read("data.txt").has_value());
}

// Sweeps the same ten starts with one job and with seven. The list is unsorted and holds both
// failing starts, so results ordered by completion would be likely to show up as a difference.
TEST_F(SweepEndToEndTest, ResultsDoNotDependOnTheNumberOfJobs) {
  const std::string list = starts("13 0 17 5 30 60 2 99 50 1");
  const RunResult one = run({"--start-list", list, "--jobs", "1", "--out", "one", "--quiet"});
  const RunResult many = run({"--start-list", list, "--jobs", "7", "--out", "many", "--quiet"});
  ASSERT_EQ(one.exit_status, 3) << one.err;
  EXPECT_EQ(many.exit_status, one.exit_status);
  // The two sweeps have different --out names, so this also requires that standard output does not
  // name the directory.
  EXPECT_EQ(one.out, many.out);
  for (const char* file : {"runs.csv", "summary.csv", "plan.csv", "conditions.csv"}) {
    EXPECT_EQ(quillon::testing::read_path(work_.path_of("one/") + file).value_or(""), quillon::testing::read_path(work_.path_of("many/") + file).value_or("")) << file;
  }
  // The comparisons above read a missing file as empty text, and two missing files would be equal.
  // This makes sure that there were ten rows to compare.
  EXPECT_EQ(read_csv(work_.path_of("one/runs.csv")).size(), 10u);
  // --quiet drops the progress line that the first test finds on standard error.
  EXPECT_FALSE(contains(one.err, "runs done"));
}

TEST_F(SweepEndToEndTest, PlansStartPositionsPerPattern) {
  // With 100 bytes, --starts 4 puts the starts 100 / 4 = 25 apart, and --start-step 30 ends at 90
  // because 120 lies outside. The 10 bytes of short.bin with two starts give 0 and 5, so the
  // spacing follows each pattern's own size. A list keeps its order and its duplicates: 9 3 9
  // makes three runs.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> runs;
  } cases[] = {
      {"starts", {"--starts", "4"}, {"pattern.bin:0", "pattern.bin:25", "pattern.bin:50", "pattern.bin:75"}},
      {"step", {"--start-step", "30"}, {"pattern.bin:0", "pattern.bin:30", "pattern.bin:60", "pattern.bin:90"}},
      {"parameter file", {}, {"pattern.bin:0"}},
      {"two patterns",
       {"--starts", "2", "--pattern", "pattern.bin", "short.bin"},
       {"pattern.bin:0", "pattern.bin:50", "short.bin:0", "short.bin:5"}},
      {"list", {"--start-list", starts("9 3 9")}, {"pattern.bin:9", "pattern.bin:3", "pattern.bin:9"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a directory of its own, since a second sweep into a filled one would be
    // refused.
    const std::string out = "plan" + std::to_string(n++);
    std::vector<std::string> args = c.args;
    // With --emit-jobs the sweep is planned and its directory written, but no run is made, so the
    // plan can be read back without the simulator. The jobs file has one line per run.
    args.insert(args.end(), {"--out", out, "--emit-jobs", out + ".jobs"});
    const RunResult result = run(args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(planned(out), c.runs);
    EXPECT_EQ(quillon::testing::text_lines(quillon::testing::read_path(work_.path_of(out) + ".jobs").value_or("")).size(), c.runs.size());
  }
}

TEST_F(SweepEndToEndTest, RefusesWhatWouldGoWrongWithAClearError) {
  std::string absolute = quillon::testing::ParameterFile().text();
  // 14 is the length of "statistics.txt", so exactly that name is replaced by an absolute one.
  absolute.replace(absolute.find("statistics.txt"), 14, "/tmp/statistics.txt");
  work_.write("absolute.txt", absolute);
  ::mkdir((work_.path_of("full")).c_str(), 0755);
  // This one file makes the directory non-empty without making it a sweep. Three cases use it: a
  // new sweep, a resume and a collect, each with its own message.
  work_.write("full/file", "x");
  work_.write("empty.rtp", "");
  // Each case is a whole command line with a part of the message it must give. The message matters
  // as much as the status, because a command refused for another reason would fail as well.
  const struct {
    const char* name;
    std::vector<std::string> argv;  // after the program name
    const char* message;
  } cases[] = {
      {"no parameter file", {"run", "missing.txt", "--out", "o1"}, "cannot open parameter file missing.txt"},
      {"too many starts", {"run", "params.txt", "--starts", "101", "--out", "o2"}, "--starts 101 is more start"},
      {"start outside", {"run", "params.txt", "--start-list", starts("5 100"), "--out", "o3"},
       "start position 100 lies outside pattern pattern.bin (100 bytes)"},
      {"missing pattern", {"run", "params.txt", "--pattern", "nope.bin", "--out", "o4"}, "cannot find nope.bin"},
      {"busy directory", {"run", "params.txt", "--out", "full"}, "the sweep directory full is not empty"},
      {"frame size every run refuses", {"run", "params.txt", "--set", "frame_size_bits=640,-5", "--out", "o7"},
       "--set frame_size_bits=-5: every run would refuse it: the value -5 is not a positive multiple of 8"},
      {"no retransmission", {"run", "params.txt", "--set", "acknowledged=y", "--set", "max_retransmissions=-1", "--out", "o8"},
       "--set max_retransmissions=-1: every run would refuse it: the value -1 is less than 1"},
      {"unknown system", {"run", "params.txt", "--set", "system=GSM", "--out", "o9"},
       "--set system=GSM: every run would refuse it: the system type GSM is neither UMTS nor CDMA-2000"},
      {"empty input stream", {"run", "params.txt", "--set", "input=empty.rtp", "--out", "o10"}, "empty.rtp is empty"},
      {"not a sweep directory", {"run", "params.txt", "--out", "full", "--resume"},
       "full is not empty and holds no sweep (it has no plan.csv); give a new --out"},
      {"absolute statistics", {"run", "absolute.txt", "--out", "o5"}, "/tmp/statistics.txt is an absolute name"},
      {"two start choices", {"run", "params.txt", "--starts", "2", "--start-step", "3", "--out", "o6"}, "excludes"},
      {"no plan", {"collect", "full"}, "is full a sweep directory?"},
      {"jobs over an input", {"run", "params.txt", "--out", "o8", "--emit-jobs", "input.rtp"},
       "--emit-jobs: the output input.rtp is the input "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.argv;
    // Only run takes a simulator. The argument list is copied first because the cases are
    // constant.
    if (argv[0] == "run") argv.insert(argv.end(), {"--quillon", work_.path_of("fake-quillon")});
    const RunResult result = sweep(argv);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
    // A refused command says why on standard error and leaves standard output empty, so a caller
    // that reads the table gets nothing to misread.
    EXPECT_EQ(result.out, "");
  }
  // Kept apart from the table because the status counts here: a missing --out is treated like a
  // command line that does not parse and gives 2, where other refusals give 1.
  const RunResult no_out = sweep({"run", "params.txt"});
  EXPECT_EQ(no_out.exit_status, 2);
  EXPECT_TRUE(contains(no_out.err, "--out DIR is required")) << no_out.err;
  // The name o7 can be used again: run_command looks for the simulator after planning but before
  // it prepares the directory, so this command ends without touching it.
  const RunResult no_quillon = sweep({"run", "params.txt", "--out", "o7", "--quillon", work_.path_of("none")});
  EXPECT_EQ(no_quillon.exit_status, 1);
  EXPECT_TRUE(contains(no_quillon.err, "cannot run the simulator")) << no_quillon.err;
}

TEST_F(SweepEndToEndTest, EmittedJobsRunElsewhereAndCollectGathersThem) {
  const std::string list = starts("0 13 30");
  // This sweep, made directly, is the reference for the emitted one. Start 13 fails in both, hence
  // status 3 here; the second command makes no run and so ends with 0.
  ASSERT_EQ(run({"--start-list", list, "--out", "direct", "--quiet"}).exit_status, 3);
  ASSERT_EQ(run({"--start-list", list, "--out", "emitted", "--emit-jobs", "jobs.sh"}).exit_status, 0);
  // Writing args.txt is the first thing the script does, so its absence shows that the run was not
  // started.
  EXPECT_FALSE(work_.read("emitted/runs/0001/args.txt").has_value());

  // Before the jobs have run, every run is reported as not finished.
  const RunResult early = sweep({"collect", "emitted"});
  // Runs without a recorded status count as failed, so collecting too early gives status 3 and not
  // an empty success.
  EXPECT_EQ(early.exit_status, 3);
  EXPECT_TRUE(contains(early.out, "1 conditions, 3 runs, 0 succeeded, 3 failed")) << early.out;

  for (const auto& line : quillon::testing::text_lines(quillon::testing::read_path(work_.path_of("jobs.sh")).value_or(""))) {
    // A job ends with 0 once its run's status is recorded, even when the run itself failed. The
    // line for start 13 must therefore succeed too, and its failure shows only when the results
    // are collected.
    ASSERT_EQ(quillon::testing::run_program(work_, {"/bin/sh", "-c", line}).exit_status, 0) << line;
  }
  const RunResult collected = sweep({"collect", "emitted"});
  EXPECT_EQ(collected.exit_status, 3) << collected.err;
  // Equal byte for byte, so the result files may not hold any trace of how or where the runs were
  // made.
  EXPECT_EQ(work_.read("emitted/runs.csv").value_or(""), work_.read("direct/runs.csv").value_or(""));
  EXPECT_EQ(work_.read("emitted/summary.csv").value_or(""), work_.read("direct/summary.csv").value_or(""));
}

TEST_F(SweepEndToEndTest, AppendDataTxtAddsTheRunsValuesInRunOrder) {
  // The file already holds values and ends in a tab, without a line break. The sweep must append
  // to it and keep what is there.
  work_.write("data.txt", "1\t2.000000e-001\t3\t");
  const RunResult result =
      run({"--start-list", starts("30 13 5 20"), "--jobs", "4", "--out", "s", "--append-data-txt", "--quiet"});
  EXPECT_EQ(result.exit_status, 3) << result.err;
  // Values come in the order of the list, 30, 5, 20, although four jobs may finish in another
  // order. The failed start 13 adds nothing.
  EXPECT_EQ(work_.read("data.txt").value_or(""),
            "1\t2.000000e-001\t3\t" + fake_data_txt(30) + fake_data_txt(5) + fake_data_txt(20));
}

// Start 0 ends at once and each start of 40 sleeps for 30 seconds. With two jobs, runs 2 and 3
// soon hold both places, while runs 4 and 5 wait.
TEST_F(SweepEndToEndTest, InterruptStopsTheRunsAndKeepsFinishedResults) {
  quillon::testing::RunningProgram process(work_,
                                          {SWEEP_BINARY, "run", "params.txt", "--quillon", work_.path_of("fake-quillon"),
                                           "--start-list", starts("0 40 40 40 5"), "--jobs", "2", "--out", "s"},
                                          {"", 20});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for the state the later checks need: run 1 has its status recorded, and run 3 has
  // started in the place that run 1 gave up. A signal sent earlier could find run 1 unfinished.
  // The deadline keeps a sweep that never gets this far from hanging the test.
  while (!work_.read("s/runs/0001/sweep-status").has_value() || !work_.read("s/runs/0003/args.txt").has_value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the first runs did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto interrupted_at = std::chrono::steady_clock::now();
  ::kill(process.pid(), SIGINT);
  const RunResult result = process.wait();
  // The limit of 10 seconds is well below the script's sleep of 30, so the sweep must stop its
  // runs and cannot just wait for them to end.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted_at, std::chrono::seconds(10));
  EXPECT_EQ(result.exit_status, 130) << result.err;
  // The stopped runs do not count as finished, which leaves run 1 alone.
  EXPECT_TRUE(contains(result.err, "interrupted by signal 2; 1 of 5 runs finished")) << result.err;
  EXPECT_FALSE(work_.read("s/runs/0005/args.txt").has_value());  // never started

  const RunResult collected = sweep({"collect", "s"});
  EXPECT_EQ(collected.exit_status, 3);
  const auto rows = read_csv(work_.path_of("s/runs.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].at("exit_status"), "0");
  EXPECT_EQ(rows[0].at("packet_loss_rate"), "0.000000e-003");
  // The stopped runs 2 and 3 look the same as runs 4 and 5, which never began: no status was
  // recorded for them, so a resume would make them again.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].at("exit_status"), "not finished");
}

TEST_F(SweepEndToEndTest, EachPlotHasItsFileAndCollectAddsOne) {
  // Two patterns with two starts each give the starts 0, 50, 0 and 5. None of them is a failing
  // one, so status 0 can be expected.
  const RunResult first = run({"--starts", "2", "--pattern", "pattern.bin", "short.bin", "--quiet", "--out", "s",
                               "--plot", "y=packet_loss_rate", "--plot", "y=frame_error_rate,independent-y"});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_TRUE(contains(first.err, "plot: " + work_.path_of("s/plot-frame_error_rate.svg"))) << first.err;
  // Kept to compare with the file after the later collect.
  const std::string loss = work_.read("s/plot-packet_loss_rate.svg").value_or("");
  EXPECT_TRUE(contains(loss, "<svg")) << loss;
  EXPECT_TRUE(work_.read("s/plot-frame_error_rate.svg").has_value());
  EXPECT_TRUE(contains(work_.read("s/report.html").value_or(""), "id=\"plot-frame_error_rate\""));
  // The choices are stored with the experiment, which is how a later collect knows them without
  // being told. The second plot alone was given independent-y, and it alone has that line.
  EXPECT_TRUE(contains(work_.read("s/experiment.toml").value_or(""),
                       "[[plot]]\ny = \"packet_loss_rate\"\n\n[[plot]]\ny = \"frame_error_rate\"\n"
                       "independent_y = true\n"));

  // collect --plot draws one more; the others stay as they were. --no-report leaves the page alone.
  ASSERT_EQ(std::remove(work_.path_of("s/report.html").c_str()), 0);
  const RunResult more = sweep({"collect", "s", "--plot", "y=simulation_time_ms,x=pattern", "--no-report"});
  ASSERT_EQ(more.exit_status, 0) << more.err;
  EXPECT_TRUE(contains(work_.read("s/plot-simulation_time_ms.svg").value_or(""), "simulation time (ms)"));
  // The plot from the first command must come out with the same bytes, whether or not it was drawn
  // again.
  EXPECT_EQ(work_.read("s/plot-packet_loss_rate.svg").value_or(""), loss);
  EXPECT_FALSE(work_.read("s/report.html").has_value());
  // A plot the experiment has already is drawn once.
  ASSERT_EQ(sweep({"collect", "s", "--plot", "y=packet_loss_rate", "--no-report"}).exit_status, 0);
  // Looks for the file that a second plot of the same figure, told apart by its factor, would
  // leave behind.
  EXPECT_FALSE(work_.read("s/plot-packet_loss_rate-pattern.svg").has_value());

  // One case for each part of the option that can be wrong: the figure, the factor and the key
  // itself. The factor message lists the factors that this experiment has.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--plot", "y=no_such_figure"}, "--plot: y=no_such_figure is not a figure of the runs"},
      {{"--plot", "x=bitrate_kbps"}, "--plot: bitrate_kbps is not a factor of the experiment (channel, pattern)"},
      {{"--plot", "z=1"}, "--plot takes x=FACTOR,by=FACTOR,y=FIGURE,independent-y, not \"z=1\""},
  };
  for (const auto& [args, message] : refused) {
    std::vector<std::string> command = {"collect", "s"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult result = sweep(command);
    EXPECT_EQ(result.exit_status, 1) << args[1];
    EXPECT_TRUE(contains(result.err, message)) << result.err;
  }

  // The skip ends the test here, so checks that do not need the converter belong above this line
  // and those that do belong below it.
  if (find_program("rsvg-convert").empty()) GTEST_SKIP() << "rsvg-convert is not installed";
  const RunResult png = sweep({"collect", "s", "--plot-format", "png"});
  ASSERT_EQ(png.exit_status, 0) << png.err;
  // These eight bytes are the signature that starts a PNG file, so a converted image is told from
  // an SVG that was merely renamed.
  EXPECT_EQ(work_.read("s/plot-packet_loss_rate.png").value_or("").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // No file with .tmp in its name may remain anywhere in the work directory, from the conversion
  // or from the commands before it.
  for (const auto& [name, bytes] : work_.files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(SweepEndToEndTest, VersionAndHelp) {
  const RunResult version = sweep({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // QUILLON_VERSION is a string literal set by the build and joined to its neighbours by the
  // compiler. Comparing the start alone allows further lines after the version.
  EXPECT_TRUE(version.out.starts_with("quillon-sweep " QUILLON_VERSION "\n")) << version.out;
  for (const char* command : {"run", "collect"}) {
    const RunResult help = sweep({command, "--help"});
    EXPECT_EQ(help.exit_status, 0) << command;
    EXPECT_TRUE(contains(help.out, "Usage:")) << command;
  }
  // A call without a command is an error, unlike the explicit requests for help above.
  EXPECT_NE(sweep({}).exit_status, 0);
}

}  // namespace
}  // namespace quillon::sweep
