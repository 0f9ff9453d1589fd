// SPDX-License-Identifier: GPL-3.0-or-later
// The job array without a cluster: its task ranges, its batch script run by
// sh as Slurm would run one task, sbatch's words, and the readings of what
// Slurm's client programs print. The whole executor runs against a real
// cluster in tests/slurm.
#include "tools/sweep/execute/slurm_job_array.h"

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Checks the rounding up of the task count and the cut of the last task's range, including a sole
// task with fewer commands than it could take (1 command, 3 per task).
TEST(SlurmJobArrayTest, TasksCoverTheLinesInChunks) {
  struct Case {
    std::int64_t commands, per_task, tasks;
    std::vector<std::pair<std::int64_t, std::int64_t>> lines;
  };
  for (const Case& c : {Case{5, 2, 3, {{1, 2}, {3, 4}, {5, 5}}}, Case{4, 4, 1, {{1, 4}}},
                        Case{1, 3, 1, {{1, 1}}}, Case{3, 1, 3, {{1, 1}, {2, 2}, {3, 3}}}}) {
    const SlurmJobArray array{"/f", "/f/jobs.txt", c.commands, c.per_task};
    SCOPED_TRACE(std::to_string(c.commands) + " commands, " + std::to_string(c.per_task) + " per task");
    ASSERT_EQ(array.task_count(), c.tasks);
    for (std::int64_t task = 0; task < c.tasks; ++task) {
      // `lines` is indexed by task id, since tasks count from 0 while the lines of the jobs file
      // count from 1.
      EXPECT_EQ(array.first_line(task), c.lines[task].first);
      EXPECT_EQ(array.last_line(task), c.lines[task].second);
    }
  }
}

// Runs the batch script as task `task` of the array, as slurmstepd would.
RunResult run_task(const SlurmJobArray& array, int task) {
  // The script is written anew for each run and stays in the folder afterwards, which a later test
  // uses to start it without a task id.
  quillon::testing::write_path(array.folder + "/" + kJobScriptFile, job_script_text(array));
  // env sets the one variable that the script needs from Slurm. The run takes place in the array's
  // folder, as --chdir would have it, so the commands can name out.txt without a path.
  return quillon::testing::RunningProgram(array.folder, {"/usr/bin/env", "SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                                                        "/bin/sh", array.folder + "/" + kJobScriptFile})
      .wait();
}

TEST(SlurmJobArrayTest, ATaskRunsItsLinesAndRecordsTheWorstExit) {
  ScratchDir dir;
  // The name holds a quote, spaces, a dollar sign, a semicolon and backquotes, so the script finds
  // its files only if the folder and the jobs file are quoted properly.
  const std::string folder = dir.path_of("it's a $folder; `x`");
  ASSERT_EQ(quillon::testing::run_program(dir, {"/bin/mkdir", folder}).exit_status, 0);
  const std::string out = folder + "/out.txt";
  std::string jobs;
  for (int line = 1; line <= 5; ++line) {
    jobs += "echo " + std::to_string(line) + " >> 'out.txt'" + (line == 3 ? "; exit 3" : "") +
            (line == 4 ? "; read word; echo \"read '$word'\" >> out.txt" : "") + "\n";
  }
  quillon::testing::write_path(folder + "/jobs.txt", jobs);
  const SlurmJobArray array{folder, folder + "/jobs.txt", 5, 2};

  // Task 1 runs lines 3 and 4: line 4 runs after line 3 failed, and reads
  // nothing of the jobs file.
  RunResult task = run_task(array, 1);
  EXPECT_EQ(task.exit_status, 3) << task.err;
  EXPECT_EQ(quillon::testing::read_path(out).value_or(""), "3\n4\nread ''\n");
  EXPECT_EQ(quillon::testing::read_path(folder + "/" + task_status_name(1)).value_or(""), "exit 3\n");

  // The last task has one line.
  task = run_task(array, 2);
  EXPECT_EQ(task.exit_status, 0) << task.err;
  EXPECT_EQ(quillon::testing::read_path(out).value_or(""), "3\n4\nread ''\n5\n");
  EXPECT_EQ(quillon::testing::read_path(folder + "/" + task_status_name(2)).value_or(""), "exit 0\n");
  // Task 0 was not run, so nothing may have written a status for it.
  EXPECT_FALSE(quillon::testing::read_path(folder + "/" + task_status_name(0)).has_value());
}

// The array claims more commands than the jobs file has; the task must report that instead of
// passing for having had nothing to do.
TEST(SlurmJobArrayTest, ATaskThatFindsTooFewLinesFails) {
  ScratchDir dir;
  dir.write("jobs.txt", "echo 1 >> out.txt\n");
  const SlurmJobArray array{dir.path(), dir.path_of("jobs.txt"), 3, 2};
  RunResult task = run_task(array, 1);
  EXPECT_EQ(task.exit_status, 1);
  EXPECT_EQ(task.err, "quillon-sweep: task 1 found 0 of the lines 3 to 3 of " + dir.path_of("jobs.txt") + "\n");
  EXPECT_EQ(dir.read(task_status_name(1)).value_or(""), "exit 1\n");
  EXPECT_FALSE(dir.read("out.txt").has_value());

  // Outside a job array the script refuses to guess its task.
  const RunResult outside = quillon::testing::run_program(dir, {"/bin/sh", dir.path_of(kJobScriptFile)});
  // The script's ":?" expansion ends the shell with an error when the variable is unset. The
  // wording around the message differs between shells, so only the variable's name is looked for.
  EXPECT_NE(outside.exit_status, 0);
  EXPECT_NE(outside.err.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << outside.err;
}

TEST(SlurmJobArrayTest, TheArraysOwnOptionsComeAfterTheUsers) {
  // The folder's name holds "%a" and a space: it must reach --chdir unchanged and stay out of
  // --output. 7 commands at 3 per task make 3 tasks, hence --array=0-2.
  const SlurmJobArray array{"/s/%a dir", "/s/%a dir/jobs.txt", 7, 3};
  // The user's --array=0-99 is not removed; the array's own follows it and takes its place.
  EXPECT_EQ(sbatch_argv("/usr/bin/sbatch", array, {"--partition=short", "--array=0-99", "--time=5"}),
            (std::vector<std::string>{"/usr/bin/sbatch", "--job-name=quillon-sweep", "--partition=short",
                                      "--array=0-99", "--time=5", "--array=0-2", "--chdir=/s/%a dir",
                                      "--output=task-%a.out", "--parsable", "/s/%a dir/job.sh"}));
}

TEST(SlurmJobArrayTest, ReadsWhatSlurmPrints) {
  std::string id;
  EXPECT_TRUE(parse_job_id("123\n", &id));
  EXPECT_EQ(id, "123");
  EXPECT_TRUE(parse_job_id("77;cluster-a\n", &id));
  EXPECT_EQ(id, "77");
  // The bad texts are an empty output, an empty line, sbatch's wording without --parsable, digits
  // with a letter after them, and a negative number.
  for (const char* bad : {"", "\n", "Submitted batch job 5\n", "12x\n", "-3\n"}) {
    EXPECT_FALSE(parse_job_id(bad, &id)) << bad;
  }

  std::vector<std::int64_t> tasks;
  // Padding on either side is dropped, and the ids keep the order of the lines.
  EXPECT_TRUE(parse_task_ids("0\n  12\n3 \n", &tasks));
  EXPECT_EQ(tasks, (std::vector<std::int64_t>{0, 12, 3}));
  // The ids of the call before must be gone, as an empty answer means that no task is left.
  EXPECT_TRUE(parse_task_ids("", &tasks));
  EXPECT_TRUE(tasks.empty());
  EXPECT_FALSE(parse_task_ids("1_[2-3]\n", &tasks));
  EXPECT_FALSE(parse_task_ids("N/A\n", &tasks));

  const auto states = parse_task_states(
      "JobId=2 ArrayJobId=1 ArrayTaskId=0 JobName=quillon-sweep JobState=COMPLETED Reason=None "
      "ExitCode=0:0 RunTime=00:00:00\n"
      "JobId=3 ArrayJobId=1 ArrayTaskId=1 JobName=x JobState=FAILED Reason=NonZeroExitCode ExitCode=127:0\n"
      "JobId=1 ArrayJobId=1 ArrayTaskId=3-4,7%2 JobName=x JobState=CANCELLED Reason=None ExitCode=0:15\n"
      "JobId=9 ArrayJobId=9 ArrayTaskId=banana JobState=FAILED ExitCode=1:0\n");
  // The third record stands for tasks 3, 4 and 7, which with 0 and 1 makes five; the record with
  // "banana" adds none.
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states.at(0).state, "COMPLETED");
  EXPECT_EQ(states.at(1).state, "FAILED");
  EXPECT_EQ(states.at(1).exit_code, "127:0");
  for (std::int64_t task : {3, 4, 7}) {
    EXPECT_EQ(states.at(task).state, "CANCELLED");
    EXPECT_EQ(states.at(task).exit_code, "0:15");
  }
}

}  // namespace
}  // namespace quillon::sweep
