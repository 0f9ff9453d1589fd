// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of faults of the file system: files that cannot be read
// (directories, files without read permission) and files on a full device.
// Each run must end with one of its module's errors and status -1, never with
// a crash or status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/driver_fixtures.h"
#include "support/e2e.h"

namespace quillon::testing {
namespace {

// Fails the test when `run` shows a sanitizer report (a signal shows in the
// exit status, which every case checks).
void expect_no_crash(const RunResult& run) {
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
}

std::string lg_error(const std::string& text) { return "!!error in module LOSS-GENERATOR: " + text; }
std::string pda_error(const std::string& text) {
  return "!!error in module PACKET-DATA-AGENT: " + text;
}
std::string main_error(const std::string& text) { return "!!error in module MAIN: " + text; }

// Which error a directory gives depends on where the open, the seek, the size
// query or the read fails on it; each is one of the reader's own errors.
std::vector<std::string> pattern_errors(const std::string& name) {
  return {lg_error("couldn't open file " + name + " \n"),
          lg_error("can't fseek to end of file " + name + "\n"),
          lg_error("can't get length of file " + name + "\n"),
          lg_error("cannot allocate enough memory to store bit error pattern\n"),
          lg_error("could not read error pattern from file " + name + "\n")};
}
std::vector<std::string> input_errors(const std::string& name) {
  return {pda_error("couldn't open file " + name + " \n"),
          pda_error("can't fseek to end of file " + name + "\n"),
          pda_error("can't get size of file " + name + "\n"),
          pda_error("input file " + name + " is empty\n"),
          pda_error("could not get actual read position in file " + name + "\n"),
          pda_error("could not read size of next RTP packet from file " + name + "\n")};
}

TEST(IoFaultEndToEndTest, FilesThatCannotBeReadOrCreatedEndTheRunWithTheirError) {
  const struct {
    const char* name;
    std::string file;  // made a directory (or, with unreadable, a file without read permission)
    bool unreadable;
    ParameterFile parameters;
    std::vector<std::string> options;
    std::vector<std::string> errors;  // any one of them
  } cases[] = {
      {"pattern file is a directory", "pattern.bin", false, {}, {}, pattern_errors("pattern.bin")},
      {"-e names a directory", "folder", false, {}, {"-e", "folder"}, pattern_errors("folder")},
      {"input stream is a directory", "input.rtp", false, {}, {}, input_errors("input.rtp")},
      {"-i names a directory", "folder", false, {}, {"-i", "folder"}, input_errors("folder")},
      // A directory that opens for reading holds no parameter lines, so the
      // log report's name stays empty.
      {"parameter file is a directory", "params.txt", false, {}, {},
       {main_error("couldn't open file params.txt \n"), main_error("couldn't open file  \n")}},
      {"log report is a directory", "log.txt", false, {}, {},
       {main_error("couldn't open file log.txt \n")}},
      {"statistics file is a directory", "statistics.txt", false, {}, {},
       {main_error("couldn't open file statistics.txt \n")}},
      {"output stream is a directory", "output.rtp", false, {}, {},
       {pda_error("couldn't open file output.rtp for writing\n")}},
      {"pattern file without read permission", "pattern.bin", true, {}, {},
       {lg_error("couldn't open file pattern.bin \n")}},
      {"input stream without read permission", "input.rtp", true, {}, {},
       {pda_error("couldn't open file input.rtp \n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unreadable && ::geteuid() == 0) continue;  // root reads every file
    ScratchDir dir;
    write_run_files(dir, c.parameters);
    if (c.unreadable) {
      ASSERT_EQ(::chmod(dir.path_of(c.file).c_str(), 0200), 0);
    } else {
      ::unlink(dir.path_of(c.file).c_str());
      ASSERT_EQ(::mkdir(dir.path_of(c.file).c_str(), 0755), 0);
    }
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    expect_no_crash(run);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), run.err), c.errors.end())
        << "unexpected error: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.read("data.txt").has_value());
  }
}

// A FIFO opens (this test holds its other end) but has no end to seek to:
// either agent ends the run with its fseek error, never a size of 0.
TEST(IoFaultEndToEndTest, InputsThatCannotSeekEndTheRunWithTheFseekError) {
  const struct {
    const char* option;
    std::string error;
  } cases[] = {
      {"-e", lg_error("can't fseek to end of file pipe\n")},
      {"-i", pda_error("can't fseek to end of file pipe\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ScratchDir dir;
    write_run_files(dir, ParameterFile{});
    ASSERT_EQ(::mkfifo(dir.path_of("pipe").c_str(), 0600), 0);
    const int other_end = ::open(dir.path_of("pipe").c_str(), O_RDWR);
    ASSERT_GE(other_end, 0);
    const RunResult run = run_quillon(dir, {"params.txt", c.option, "pipe"});
    ::close(other_end);
    expect_no_crash(run);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(dir.read("data.txt").has_value());
  }
}

TEST(IoFaultEndToEndTest, LogReportOnAFullDeviceFailsTheRunAfterTheStatistics) {
  ScratchDir dir;
  if (!make_full_device(dir, "full")) {
    GTEST_SKIP() << "a device of the test's own needs root";
  }
  ParameterFile parameters;
  parameters.log_report = "full";
  write_run_files(dir, parameters);
  const RunResult run = run_quillon(dir, {"params.txt"});
  expect_no_crash(run);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, main_error("couldn't write file full\n"));
  EXPECT_NE(dir.read("statistics.txt").value_or("").find("RADIO-LINK-AGENT: Statistics:"),
            std::string::npos);
  EXPECT_NE(run.out.find("packet loss rate:"), std::string::npos);
}

// More delivered packets than the output stream's buffer holds: the write-out
// fails during the run, at a record's write, and the run ends there.
TEST(IoFaultEndToEndTest, OutputStreamFillingAFullDeviceEndsTheRunWithAWriteError) {
  ScratchDir dir;
  ParameterFile parameters;
  parameters.bitrate = "80000";
  parameters.frame_size = "80000";  // 10000-byte frames, one per ms
  std::vector<RecordSpec> records(2200, RecordSpec{1000, 0, ""});
  write_run_files(dir, parameters, std::string(16, '\0'), rtp_stream(records));
  if (!make_full_device(dir, "full")) {
    GTEST_SKIP() << "a device of the test's own needs root";
  }
  const RunResult run = run_quillon(dir, {"params.txt", "-o", "full"});
  expect_no_crash(run);
  EXPECT_EQ(run.exit_status, 255);
  const std::vector<std::string> errors = {
      pda_error("could not write size of next RTP packet to file full\n"),
      pda_error("could not write timestamp of next RTP packet to file full\n"),
      pda_error("could not write 1000 data bytes to file full\n")};
  EXPECT_NE(std::find(errors.begin(), errors.end(), run.err), errors.end())
      << "unexpected error: " << run.err;
  EXPECT_EQ(dir.read("statistics.txt").value_or("?"), "");
  EXPECT_FALSE(dir.read("data.txt").has_value());
}

}  // namespace
}  // namespace quillon::testing
