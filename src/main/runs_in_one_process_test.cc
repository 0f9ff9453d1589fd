// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one after another in one process leave exactly what the same runs
// leave as two processes: status, standard output and error, and every file,
// also when the first run ended with a fatal error.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/driver_fixtures.h"
#include "support/e2e.h"
#include "support/in_process_run.h"

namespace quillon::testing {
namespace {

// Both runs read first.txt and second.txt from the same files.
void write_files(const ScratchDir& dir) {
  ParameterFile first;
  first.input = "first.rtp";
  first.output = "first-out.rtp";
  dir.write("first.txt", first.text());
  ParameterFile second = first;
  second.log_report = "second.log";
  second.statistics = "second.stat";
  second.input = "second.rtp";
  second.output = "first.rtp";  // the first run's input, no input of the second
  second.acknowledged = "y";
  second.fully_persistent = "y";
  dir.write("second.txt", second.text());
  dir.write("pattern.bin", std::string("\x00\x00\x01", 3) + std::string(397, '\0'));
  dir.write("second.rtp", small_input_stream());
}

struct Case {
  const char* name;
  std::string first_input;  // first.rtp
  int first_status;
};

TEST(RunsInOneProcessTest, SecondRunBehavesAsInAProcessOfItsOwn) {
  const Case cases[] = {
      {"after a complete run", small_input_stream(), 0},
      // Two packets delivered, then a record that promises more bytes than follow.
      {"after a fatal error in the middle of the run",
       small_input_stream() + rtp_record(500, 60, std::string(10, 'x')), 255},
      {"after a fatal error in init", "", 255},  // an empty input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir processes;
    ScratchDir one_process;
    for (const ScratchDir* dir : {&processes, &one_process}) {
      write_files(*dir);
      dir->write("first.rtp", c.first_input);
    }
    const std::vector<std::string> first_args{"first.txt"};
    const std::vector<std::string> second_args{"second.txt"};
    const ProcessOutcome first = run_as_a_process(processes, first_args);
    const ProcessOutcome second = run_as_a_process(processes, second_args);
    ASSERT_EQ(first.exit_status, c.first_status) << first;
    ASSERT_EQ(second.exit_status, 0) << second;
    EXPECT_EQ(run_in_this_process(one_process, first_args), first);
    EXPECT_EQ(run_in_this_process(one_process, second_args), second);
    EXPECT_EQ(one_process.files(), processes.files());
  }
}

int open_descriptor_count() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (::readdir(listing) != nullptr) ++count;
  ::closedir(listing);
  return count;
}

// Runs that fail after an agent opened its input (a FIFO has no end to seek
// to) close it: a long-lived process running many runs keeps its descriptors.
TEST(RunsInOneProcessTest, RunsEndedByAFatalErrorLeaveNoInputOpen) {
  for (const char* option : {"-e", "-i"}) {
    SCOPED_TRACE(option);
    ScratchDir dir;
    write_run_files(dir);
    ASSERT_EQ(::mkfifo(dir.path_of("pipe").c_str(), 0600), 0);
    const int other_end = ::open(dir.path_of("pipe").c_str(), O_RDWR);
    ASSERT_GE(other_end, 0);
    const std::vector<std::string> args{"params.txt", option, "pipe"};
    ASSERT_EQ(run_in_this_process(dir, args).exit_status, 255);  // the first run's own opens
    const int before = open_descriptor_count();
    for (int run = 0; run < 3; ++run) EXPECT_EQ(run_in_this_process(dir, args).exit_status, 255);
    EXPECT_EQ(open_descriptor_count(), before);
    ::close(other_end);
  }
}

}  // namespace
}  // namespace quillon::testing
