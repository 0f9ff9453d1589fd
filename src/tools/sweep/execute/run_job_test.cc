// SPDX-License-Identifier: GPL-3.0-or-later
// A job's two forms: the line of --emit-jobs (and of a Slurm task) that a
// shell splits into words, and the words the local pool starts the job with.
// They are one command: the shell makes of the line exactly the pool's words,
// names with spaces and quotes included.
#include "tools/sweep/execute/run_job.h"

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {
namespace {

TEST(JobCommandTest, TheShellMakesOfTheLineThePoolsWords) {
  const struct {
    const char* label;
    std::string program;
    std::string directory;
    JobOptions options;
  } cases[] = {
      {"defaults", "/opt/bin/quillon-sweep", "/data/sweep", {}},
      {"every option", "/opt/my tools/quillon-sweep", "/data/it's here",
       JobOptions{"/opt/q u/quillon", KeepMode::kAll, "", {"--deadline-ms=150", "a \"b\" 'c'"}}},
      {"keep none", "/q", "/d", JobOptions{"", KeepMode::kNone, "", {}}},
  };
  quillon::testing::ScratchDir dir;
  for (const auto& c : cases) {
    const std::vector<std::string> argv = job_argv(c.program, c.directory, 42, c.options);
    const std::string line = job_command(c.program, c.directory, 42, c.options);
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.label;
    const auto split =
        quillon::testing::run_program(dir, {"/bin/sh", "-c", "printf '%s\\n' " + line});
    ASSERT_EQ(split.exit_status, 0) << c.label << ": " << split.err;
    EXPECT_EQ(quillon::testing::text_lines(split.out), argv) << c.label << ": " << line;
  }
  EXPECT_EQ(job_command("/q", "/d", 7, JobOptions{}), "/q job /d 7");
  EXPECT_EQ(
      job_argv("/q", "/d", 7, JobOptions{"", KeepMode::kAll, "", {"x"}}),
      (std::vector<std::string>{"/q", "job", "/d", "7", "--keep", "all", "--video-option=x"}));
}

}  // namespace
}  // namespace quillon::sweep
