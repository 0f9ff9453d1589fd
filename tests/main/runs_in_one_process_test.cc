// Runs one after another in one process leave exactly what the same runs
// leave as two processes: status, standard output and error, and every file,
// also when the first run ended with a fatal error. A run whose caller wants
// no log report leaves the same, less the log report where it would have been
// a new file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "main/simulation.h"
#include "support/driver_fixtures.h"
#include "support/e2e.h"
#include "support/link_fixtures.h"

namespace quillon::testing {
namespace {

// Compares runs made inside the test process with the same runs made as separate processes. Each
// test fills two scratch directories with the same files, runs the program as a process in one and
// through run_simulation in the other, then compares status, standard output, standard error and
// the files left. The process run supplies the expected result. Two tests also use UnkeptOutputs,
// with which a caller declines the log report or takes the output stream through a file
// descriptor, and they adjust the expected files accordingly.
struct Outcome {
  int exit_status;
  std::string out;
  std::string err;
  bool operator==(const Outcome&) const = default;
};

// Lets GoogleTest print both outcomes readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.exit_status << ", out \"" << o.out << "\", err \"" << o.err << "\"";
}

Outcome in_this_process(const std::vector<std::string>& args, UnkeptOutputs* unkept) {
  std::vector<const char*> argv{"quillon"};
  // Stores pointers into the strings of args, which therefore must outlive the call.
  for (const std::string& word : args) argv.push_back(word.c_str());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_simulation(static_cast<int>(argv.size()), argv.data(), unkept);
  std::string out = ::testing::internal::GetCapturedStdout();
  // A process's exit status keeps only the low eight bits, so the returned value is cut the same
  // way: -1 becomes 255.
  return Outcome{status & 0xFF, std::move(out), ::testing::internal::GetCapturedStderr()};
}

// For tests that need only the log switch; what the run reports back in unkept is dropped.
Outcome in_this_process(const std::vector<std::string>& args, bool log_report_wanted = true) {
  UnkeptOutputs unkept;
  unkept.log_report_wanted = log_report_wanted;
  return in_this_process(args, &unkept);
}

Outcome as_a_process(const ScratchDir& dir, const std::vector<std::string>& args) {
  const RunResult run = run_quillon(dir, args);
  return Outcome{run.exit_status, run.out, run.err};
}

// Both runs read first.txt and second.txt from the same files.
void write_files(const ScratchDir& dir) {
  ParameterFile first;
  first.input = "first.rtp";
  first.output = "first-out.rtp";
  dir.write("first.txt", first.text());
  // Starts as a copy, so fields not set below, such as the first run's other settings, are the
  // same in both runs.
  ParameterFile second = first;
  second.log_report = "second.log";
  second.statistics = "second.stat";
  second.input = "second.rtp";
  second.output = "first.rtp";  // the first run's input, no input of the second
  second.acknowledged = "y";
  second.fully_persistent = "y";
  dir.write("second.txt", second.text());
  // The length 3 is explicit because the literal begins with a zero byte and would otherwise give
  // an empty string. With the 397 zeros the file has 400 bytes.
  dir.write("pattern.bin", std::string("\x00\x00\x01", 3) + std::string(397, '\0'));
  dir.write("second.rtp", small_input_stream());
}

struct Case {
  const char* name;
  std::string first_input;  // first.rtp
  int first_status;
};

// The second run overwrites first.rtp, an input of the first. It can succeed in one process only
// if nothing of the first run's record of inputs remains, also after a fatal error cut that run
// short.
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
    // The two process runs share a directory and must keep this order, since the second replaces
    // the first one's input.
    const Outcome first = as_a_process(processes, first_args);
    const Outcome second = as_a_process(processes, second_args);
    // The statuses are checked against fixed values first; otherwise two runs that fail alike
    // would pass as equal.
    ASSERT_EQ(first.exit_status, c.first_status) << first;
    ASSERT_EQ(second.exit_status, 0) << second;
    {
      // The runs name their files relative to the working directory and in_this_process takes no
      // directory, so they run inside this scope.
      ScopedDirectory inside(one_process.path());
      EXPECT_EQ(in_this_process(first_args), first);
      EXPECT_EQ(in_this_process(second_args), second);
    }
    EXPECT_EQ(one_process.files(), processes.files());
  }
}

// The process run writes its log as usual, and the run in this process is told that none is
// wanted. The log may be missing only where it would have been a new file; in the other cases both
// runs must leave the same files and report the same errors.
TEST(RunsInOneProcessTest, UnwantedLogReportIsLeftOutOnlyWhereItWouldBeANewFile) {
  struct LogCase {
    const char* name;
    std::string log_report;
    std::string input;
    int status;                               // by hand
    std::optional<std::string> there_before;  // a file of the log's name
    bool directory_there = false;             // a directory of the log's name
    // False where a file or directory of that name already exists, and where the log's directory
    // is missing, so that the log cannot be created by either run.
    bool left_out = true;
  };
  // The trailing values are there_before, directory_there and left_out, in that order; the first
  // three cases rely on the defaults of the last two.
  const LogCase cases[] = {
      {"a complete run", "log.txt", small_input_stream(), 0, {}},
      {"a fatal error in init", "log.txt", "", 255, {}},
      {"a log in a directory", "logs/log.txt", small_input_stream(), 0, {}},
      {"a file of the log's name there", "log.txt", small_input_stream(), 0, "old log\n", false, false},
      {"a directory of the log's name there", "log.txt", small_input_stream(), 255, {}, true, false},
      {"a log in a directory that is not there", "none/log.txt", small_input_stream(), 255, {}, false, false},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir by_hand;
    ScratchDir one_process;
    ParameterFile parameters;
    parameters.log_report = c.log_report;
    for (const ScratchDir* dir : {&by_hand, &one_process}) {
      dir->write("parameters.txt", parameters.text());
      dir->write("pattern.bin", std::string(400, '\0'));
      dir->write("input.rtp", c.input);
      ::mkdir(dir->path_of("logs").c_str(), 0777);
      // The logs directory is made in every case, while "none" never is, which makes the last case
      // fail with 255.
      if (c.there_before) dir->write(c.log_report, *c.there_before);
      if (c.directory_there) ::mkdir(dir->path_of(c.log_report).c_str(), 0777);
    }
    const Outcome expected = as_a_process(by_hand, {"parameters.txt"});
    ASSERT_EQ(expected.exit_status, c.status) << expected;
    {
      ScopedDirectory inside(one_process.path());
      EXPECT_EQ(in_this_process({"parameters.txt"}, /*log_report_wanted=*/false), expected);
    }
    // The expected files are those of the process run, less the log where it should be left out.
    std::map<std::string, std::string> files = by_hand.files();
    if (c.left_out) {
      files.erase(c.log_report);
      EXPECT_FALSE(one_process.read(c.log_report).has_value());
    } else if (c.there_before) {
      EXPECT_EQ(one_process.read(c.log_report), by_hand.read(c.log_report));
    }
    EXPECT_EQ(one_process.files(), files);
  }
}

// When output.rtp is a new name, its bytes must arrive in the given descriptor and no such file
// may appear. When the name is taken, the file is written as in a process run and the descriptor
// gets nothing.
TEST(RunsInOneProcessTest, OutputStreamGoesToTheGivenFileOnlyWhereItWouldBeANewFile) {
  for (const bool name_taken : {false, true}) {
    SCOPED_TRACE(name_taken ? "a file of the stream's name there" : "a new name");
    ScratchDir by_hand;
    ScratchDir one_process;
    for (const ScratchDir* dir : {&by_hand, &one_process}) {
      dir->write("parameters.txt", ParameterFile().text());
      dir->write("pattern.bin", std::string("\x00\x00\x01", 3) + std::string(397, '\0'));
      dir->write("input.rtp", small_input_stream());
      if (name_taken) dir->write("output.rtp", "old stream");
    }
    const Outcome expected = as_a_process(by_hand, {"parameters.txt"});
    ASSERT_EQ(expected.exit_status, 0) << expected;
    // A temporary file without a name in either scratch directory, so it cannot disturb the
    // comparison of files.
    std::FILE* memory = std::tmpfile();
    ASSERT_NE(memory, nullptr);
    UnkeptOutputs unkept;
    unkept.output_stream_fd = ::fileno(memory);
    {
      ScopedDirectory inside(one_process.path());
      EXPECT_EQ(in_this_process({"parameters.txt"}, &unkept), expected);
    }
    // The run reports through this flag whether it used the descriptor.
    EXPECT_EQ(unkept.output_stream_diverted, !name_taken);
    std::string diverted;
    // Writing through the descriptor moved the shared file position, so reading has to start over
    // from the beginning.
    std::rewind(memory);
    for (int c; (c = std::fgetc(memory)) != EOF;) diverted.push_back(static_cast<char>(c));
    std::fclose(memory);
    std::map<std::string, std::string> files = by_hand.files();
    EXPECT_EQ(diverted, name_taken ? "" : files.at("output.rtp"));
    // Erased only after the comparison above has read the expected stream from the same map.
    if (!name_taken) files.erase("output.rtp");
    EXPECT_EQ(one_process.files(), files);
  }
}

}  // namespace
}  // namespace quillon::testing
