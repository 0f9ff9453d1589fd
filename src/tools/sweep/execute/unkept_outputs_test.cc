// SPDX-License-Identifier: GPL-3.0-or-later
// A run made in process through the sweep's opener leaves what the same run
// by hand leaves, less the log report that nobody keeps and with the output
// stream in the given file instead, each only where its name would have been
// a new file.
#include "tools/sweep/execute/unkept_outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "support/e2e.h"
#include "support/in_process_run.h"

namespace quillon::sweep {
namespace {

using testing::ParameterFile;
using testing::ProcessOutcome;
using testing::run_as_a_process;
using testing::run_in_this_process;
using testing::ScratchDir;

// Three 40-byte packets due at 0, 20 and 40 ms.
std::string small_input_stream() {
  return testing::rtp_stream({{40, 0, ""}, {40, 20, ""}, {40, 40, ""}});
}

// Makes each run twice, by hand as a process of its own and in this process through the opener,
// and compares the outcome and the files left. The log may be missing only where its name was free
// and its directory there.
TEST(UnkeptOutputsTest, UnwantedLogReportIsLeftOutOnlyWhereItWouldBeANewFile) {
  struct LogCase {
    const char* name;
    std::string log_report;
    std::string input;
    int status;                               // by hand
    std::optional<std::string> there_before;  // a file of the log's name
    bool directory_there = false;             // a directory of the log's name
    bool left_out = true;
  };
  // Cases that stop after the input, status and an empty {} keep the defaults: no directory of the
  // log's name, and the log left out. The fatal error in init is one of them, so the log is
  // opened, and left out, before that run fails.
  const LogCase cases[] = {
      {"a complete run", "log.txt", small_input_stream(), 0, {}},
      {"a fatal error in init", "log.txt", "", 255, {}},
      {"a log in a directory", "logs/log.txt", small_input_stream(), 0, {}},
      {"a file of the log's name there", "log.txt", small_input_stream(), 0, "old log\n", false,
       false},
      {"a directory of the log's name there",
       "log.txt",
       small_input_stream(),
       255,
       {},
       true,
       false},
      {"a log in a directory that is not there",
       "none/log.txt",
       small_input_stream(),
       255,
       {},
       false,
       false},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir by_hand;
    ScratchDir one_process;
    ParameterFile parameters;
    parameters.log_report = c.log_report;
    // Both directories start out the same, so a difference at the end comes from the way the run
    // was made.
    for (const ScratchDir* dir : {&by_hand, &one_process}) {
      dir->write("parameters.txt", parameters.text());
      dir->write("pattern.bin", std::string(400, '\0'));
      dir->write("input.rtp", c.input);
      ::mkdir(dir->path_of("logs").c_str(), 0777);
      if (c.there_before) dir->write(c.log_report, *c.there_before);
      if (c.directory_there) ::mkdir(dir->path_of(c.log_report).c_str(), 0777);
    }
    const ProcessOutcome expected = run_as_a_process(by_hand, {"parameters.txt"});
    ASSERT_EQ(expected.exit_status, c.status) << expected;
    UnkeptOutputs unkept;
    // output_stream_fd keeps its default of -1, so the output stream is still made as an ordinary
    // file.
    unkept.log_report_wanted = false;
    UnkeptOutputOpener opener(&unkept);
    // The outcome must be the same even where the log cannot be opened: the opener then falls back
    // to fopen, which fails as it does by hand.
    EXPECT_EQ(run_in_this_process(one_process, {"parameters.txt"}, &opener), expected);
    EXPECT_EQ(unkept.log_report_left_out, c.left_out);
    // What the run by hand left is the model; only a log that was left out is taken from it before
    // the comparison.
    std::map<std::string, std::string> files = by_hand.files();
    if (c.left_out) {
      files.erase(c.log_report);
      EXPECT_FALSE(one_process.read(c.log_report).has_value());
    } else if (c.there_before) {
      // A log whose name was taken is opened as usual, so the old file must end up with the same
      // content as by hand.
      EXPECT_EQ(one_process.read(c.log_report), by_hand.read(c.log_report));
    }
    EXPECT_EQ(one_process.files(), files);
  }
}

// The same comparison for the output stream, with its name free and then taken by an older file.
TEST(UnkeptOutputsTest, OutputStreamGoesToTheGivenFileOnlyWhereItWouldBeANewFile) {
  for (const bool name_taken : {false, true}) {
    SCOPED_TRACE(name_taken ? "a file of the stream's name there" : "a new name");
    ScratchDir by_hand;
    ScratchDir one_process;
    for (const ScratchDir* dir : {&by_hand, &one_process}) {
      dir->write("parameters.txt", ParameterFile().text());
      // The length is given because the bytes include nulls, at which a plain string literal would
      // end. The pattern has 3 + 397 = 400 bytes, as in the test above.
      dir->write("pattern.bin", std::string("\x00\x00\x01", 3) + std::string(397, '\0'));
      dir->write("input.rtp", small_input_stream());
      if (name_taken) dir->write("output.rtp", "old stream");
    }
    const ProcessOutcome expected = run_as_a_process(by_hand, {"parameters.txt"});
    ASSERT_EQ(expected.exit_status, 0) << expected;
    // A temporary file stands in for the sweep's file in memory; the opener needs no more than a
    // descriptor.
    std::FILE* memory = std::tmpfile();
    ASSERT_NE(memory, nullptr);
    UnkeptOutputs unkept;
    // The opener writes to a duplicate of this descriptor, so closing the run's stream leaves
    // `memory` open for reading below.
    unkept.output_stream_fd = ::fileno(memory);
    UnkeptOutputOpener opener(&unkept);
    EXPECT_EQ(run_in_this_process(one_process, {"parameters.txt"}, &opener), expected);
    EXPECT_EQ(unkept.output_stream_diverted, !name_taken);
    std::string diverted;
    // The duplicate shares its file position with `memory`, so the run's writing has moved it;
    // without the rewind the reading would not start at the first byte.
    std::rewind(memory);
    for (int c; (c = std::fgetc(memory)) != EOF;) diverted.push_back(static_cast<char>(c));
    std::fclose(memory);
    std::map<std::string, std::string> files = by_hand.files();
    // With the name taken nothing may reach the given file; otherwise it must hold byte for byte
    // what the run by hand wrote to output.rtp.
    EXPECT_EQ(diverted, name_taken ? "" : files.at("output.rtp"));
    // A diverted stream leaves no output.rtp behind, while a taken name must hold the same new
    // content in both directories.
    if (!name_taken) files.erase("output.rtp");
    EXPECT_EQ(one_process.files(), files);
  }
}

}  // namespace
}  // namespace quillon::sweep
