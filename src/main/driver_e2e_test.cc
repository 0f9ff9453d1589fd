// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the driver: the command line, the opening order of the
// run's files and the driver's failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/driver_fixtures.h"
#include "support/e2e.h"
#include "support/version_output.h"

namespace quillon::testing {
namespace {

// Runs the program in a new scratch folder for each case and checks what its user sees: exit
// status, both output streams and the files left. A typical test changes a ParameterFile, lets
// write_run_files lay out the run's inputs and passes the words to run_quillon. Which files exist
// after a failure shows how far the run came, since the parameter file is opened first, then the
// log report, the statistics file and the agents' files. The error text tells the failures apart,
// because their checked exit status is 255 throughout.
TEST(DriverEndToEndTest, OddWordCountShowsUsageAndCreatesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"params.txt", "-p"}, {"params.txt", "-e", "x", "-i"}}) {
    ScratchDir dir;
    const RunResult run = run_quillon(dir, args);
    // A process hands on only the low eight bits of its status, so -1 arrives as 255.
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kUsage);
    EXPECT_TRUE(dir.files().empty());
  }
}

// With the program's name either option makes two words, the same count as a parameter file alone.
// The run must therefore recognise the option before it tries to open a file of that name; the
// empty scratch folder holds none, so a wrong order would end in an open error.
TEST(DriverEndToEndTest, HelpAndVersionAsTheOnlyArgumentPrintToStandardOutput) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ScratchDir dir;
    const RunResult run = run_quillon(dir, {option});
    EXPECT_EQ(run.exit_status, 0);
    if (option == std::string("--help")) {
      EXPECT_EQ(run.out, kUsage);
    } else {
      EXPECT_TRUE(quillon::testing::IsVersionText(run.out, "quillon"));
    }
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.files().empty());
  }
}

// Only the option alone is one: a parameter file named --help still runs,
// as ./--help or with options behind it.
TEST(DriverEndToEndTest, ParameterFileNamedLikeTheHelpOptionRuns) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"./--help"}, {"--help", "-p", "0"}}) {
    SCOPED_TRACE(args.size());
    ScratchDir dir;
    write_run_files(dir);
    dir.write("--help", ParameterFile().text());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    // The log report quotes the name as it was typed, so the two rounds expect ./--help and --help
    // in this line.
    EXPECT_TRUE(dir.read("log.txt").value_or("").starts_with(
        "MAIN: reading simulation parameter settings from file " + args[0] + "\n"));
  }
  // Here no file named --version exists. The open error proves that the word was taken as a
  // parameter file once a pair followed it.
  ScratchDir dir;
  const RunResult run = run_quillon(dir, {"--version", "-p", "0"});
  EXPECT_EQ(run.err, "!!error in module MAIN: couldn't open file --version \n");
}

// The first word is the parameter file's name whatever it looks like, so the run looks for a file
// named -p. The other two words form the pair (5, params.txt), which is skipped because 5 does not
// start with a hyphen.
TEST(DriverEndToEndTest, OptionsBeforeTheParameterFileNameTheOptionAsParameterFile) {
  ScratchDir dir;
  dir.write("params.txt", ParameterFile().text());
  const RunResult run = run_quillon(dir, {"-p", "5", "params.txt"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "!!error in module MAIN: couldn't open file -p \n");
  // Only params.txt, written above, is there: the run failed before it created a log report.
  EXPECT_EQ(dir.files().size(), 1u);
}

// The first two lines of the driver, written before the statistics file is
// opened.
std::string first_two_driver_lines() {
  // Holds only for runs whose parameter file is params.txt and whose log report is log.txt,
  // because both names are quoted.
  return "MAIN: reading simulation parameter settings from file params.txt\n"
         "MAIN: writing log report to file log.txt\n";
}

TEST(DriverEndToEndTest, ParameterFileThatCannotBeOpenedCreatesNothing) {
  for (const std::string name : {"missing.txt", "folder"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    // The folder is made in both rounds, though only the second one names it. The check for no
    // files at the end therefore relies on files() leaving directories out.
    ASSERT_EQ(::mkdir(dir.path_of("folder").c_str(), 0755), 0);
    const RunResult run = run_quillon(dir, {name, "-e", "pattern.bin"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "!!error in module MAIN: couldn't open file " + name + " \n");
    EXPECT_TRUE(dir.files().empty());
  }
}

// What exists after the log report or the statistics file cannot be created.
TEST(DriverEndToEndTest, OutputFilesThatCannotBeCreated) {
  const struct {
    const char* name;
    std::string log_report;
    std::string statistics;
    std::string label_typo;  // a label of the general settings given a blank before its colon
    std::string error;
    std::optional<std::string> log;  // nothing: no log report left
  } cases[] = {
      {"log report in a missing directory", "nowhere/log.txt", "statistics.txt", "",
       "!!error in module MAIN: couldn't open file nowhere/log.txt \n", std::nullopt},
      // An unscanned name stays empty, and an empty name cannot be opened.
      {"log report line that does not scan", "log.txt", "statistics.txt", "log report",
       "!!error in module MAIN: couldn't open file  \n", std::nullopt},
      {"statistics file in a missing directory", "log.txt", "nowhere/statistics.txt", "",
       "!!error in module MAIN: couldn't open file nowhere/statistics.txt \n",
       first_two_driver_lines()},
      {"statistics line that does not scan", "log.txt", "statistics.txt", "final statistics",
       "!!error in module MAIN: couldn't open file  \n", first_two_driver_lines()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    parameters.log_report = c.log_report;
    parameters.statistics = c.statistics;
    write_run_files(dir, parameters);
    // A blank before the colon breaks the match of the label, for example "log report :" instead
    // of "log report:". The name behind it is then not read and stays empty, which is why the
    // expected error has two blanks after "file".
    if (!c.label_typo.empty()) {
      std::string text = parameters.text();
      // The replaced length is the label plus one, to take in the colon.
      text.replace(text.find(c.label_typo + ":"), c.label_typo.size() + 1, c.label_typo + " :");
      dir.write("params.txt", text);
    }
    // Taken after the last change to params.txt, so that the comparison below finds only what the
    // run itself added or altered.
    const auto before = dir.files();
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    auto expected = before;
    // The log report is the one file that may be added. It is opened before the statistics file,
    // so it is left with its first two lines when the latter cannot be created.
    if (c.log) expected["log.txt"] = *c.log;
    EXPECT_EQ(dir.files(), expected);
  }
}

// The input stream is in place and only the pattern is missing, so the loss generator's
// initialization is what fails. By then the driver has created the statistics file but has nothing
// to write into it.
TEST(DriverEndToEndTest, AgentErrorDuringInitLeavesAnEmptyStatisticsFile) {
  ScratchDir dir;
  ParameterFile parameters;
  parameters.pattern = "missing.bin";
  dir.write("params.txt", parameters.text());
  dir.write("input.rtp", small_input_stream());
  // Stands for the values of an earlier run. The summary file is appended to, and a run that fails
  // during initialization must leave its content as it was.
  dir.write("data.txt", "1\t2.000000e+000\t3\t");
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "!!error in module LOSS-GENERATOR: couldn't open file missing.bin \n");
  // Expects the file to exist with no bytes in it; a missing file would read as no value and
  // differ from the empty string.
  EXPECT_EQ(dir.read("statistics.txt"), "");
  EXPECT_EQ(dir.read("data.txt"), "1\t2.000000e+000\t3\t");
  // The log report ends with the line that announces the step that failed.
  EXPECT_EQ(dir.read("log.txt"),
            driver_log_lines() + "LOSS-GENERATOR: start initialization process\n");
}

// The command line's overrides, seen in the log report and the files left.
TEST(DriverEndToEndTest, OptionsOverrideTheParameterFile) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string log_line;                       // a line the log report must hold
    std::vector<std::string> files_left;        // besides the fixtures
    std::vector<std::string> files_not_left;
  } cases[] = {
      {"-p abc starts at byte 0", {"-p", "abc"},
       "LOSS-GENERATOR: starting at byte 0 in the error pattern\n", {"output.rtp"}, {}},
      {"-p 12abc starts at byte 12", {"-p", "12abc"},
       "LOSS-GENERATOR: starting at byte 12 in the error pattern\n", {}, {}},
      {"-p -1 leaves the file's start", {"-p", "-1"},
       "LOSS-GENERATOR: starting at byte 3 in the error pattern\n", {}, {}},
      {"two -i pairs: the second is used", {"-i", "missing.rtp", "-i", "other.rtp"},
       "PACKET-DATA-AGENT: reading RTP input stream from binary file other.rtp\n", {}, {}},
      {"empty -i is no override", {"-i", ""},
       "PACKET-DATA-AGENT: reading RTP input stream from binary file input.rtp\n", {}, {}},
      {"-o takes -p as its value", {"-o", "-p", "-e", "other.bin"},
       "LOSS-GENERATOR: reading bit error pattern from binary file other.bin\n", {"-p"},
       {"output.rtp"}},
      {"-input acts as -i and -output as -o", {"-input", "other.rtp", "-output", "out2.rtp"},
       "PACKET-DATA-AGENT: reading RTP input stream from binary file other.rtp\n", {"out2.rtp"},
       {"output.rtp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    // A start that differs from 0 and 12 lets the log line show whether -p or the parameter file
    // decided. With -p -1 the run falls back to this 3, because -1 means that no position was
    // given.
    parameters.start_position = "3";
    // All bytes are zero, so no frame is hit, and 16 of them keep start positions 3 and 12 inside
    // the pattern.
    write_run_files(dir, parameters, std::string(16, '\0'));
    dir.write("other.bin", std::string(16, '\0'));
    // Both other files are written for every case, but missing.rtp never is. A run that used the
    // first of two -i pairs would therefore fail to open its input.
    dir.write("other.rtp", small_input_stream());
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(dir.read("log.txt").value_or("").find(c.log_line), std::string::npos);
    // read() gives no value for a file that does not exist, so these two loops test existence and
    // not content.
    for (const std::string& name : c.files_left) EXPECT_TRUE(dir.read(name)) << name;
    for (const std::string& name : c.files_not_left) EXPECT_FALSE(dir.read(name)) << name;
  }
}

// The layout of the parameter file: only the non-whitespace characters count,
// and a line that does not match makes every later read fail.
TEST(DriverEndToEndTest, ParameterFileLayout) {
  const std::string standard = ParameterFile().text();
  // Changes the first occurrence of `from` in the standard text. If `from` is not found,
  // std::string::replace throws std::out_of_range, so a case cannot pass by running the unchanged
  // text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = standard;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string crlf;
  for (const char ch : standard) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  ParameterFile answered_yes;
  answered_yes.acknowledged = "yes";
  ParameterFile no_answer;
  no_answer.acknowledged = "";
  const std::string separator(59, '=');
  // An error names the first setting that is found illegal, not the line that broke the scan. With
  // "640 bits" the 640 itself is read, but "bits" does not match the next label, so the header
  // size stays 0 and is reported. In the same way a 60th equals sign is left over in front of the
  // radio link section and leaves its bitrate at 0. The bitrate 4294967304 is 2^32 + 8, which is
  // why wrapping would give 8.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"CRLF line ends", crlf, ""},
      {"extra blank lines and leading blanks",
       replaced("General Settings:\n\n", "\n\n  General Settings:\n\n\n\n   "), ""},
      {"missing blank line between heading and underline",
       replaced("General Settings:\n\n", "General Settings:\n"), ""},
      {"label blanks doubled and broken", replaced("- frame size (in bits)", "-  frame\nsize (in bits)"),
       ""},
      {"unacknowledged file ending after the mode line",
       standard.substr(0, standard.find("- fully-persistent")), ""},
      {"blank before a colon",
       replaced("- radio link agent header size (in bytes):",
                "- radio link agent header size (in bytes) :"),
       "!!error in module RADIO-LINK-AGENT: illegal value 0 for the radio link agent header "
       "size\n"},
      {"separator of 60 signs before the radio link section",
       replaced(separator + "\n\nRadio", separator + "=\n\nRadio"),
       "!!error in module RADIO-LINK-AGENT: illegal value 0 for the radio bearer bitrate\n"},
      {"value followed by text", replaced("(in bits): 640\n", "(in bits): 640 bits\n"),
       "!!error in module RADIO-LINK-AGENT: illegal value 0 for the radio link agent header "
       "size\n"},
      // The e of yes is left over: the fully-persistent line yields no answer.
      {"answer written as yes", answered_yes.text(),
       "!!error in module RADIO-LINK-AGENT: illegal value  for the persistency indiator\n"},
      {"line without an answer takes the next line's hyphen", no_answer.text(),
       "!!error in module RADIO-LINK-AGENT: illegal value - for the mode indicator\n"},
      {"bitrate beyond 32 bits saturates instead of wrapping to 8",
       replaced("(in kbit/s): 64\n", "(in kbit/s): 4294967304\n"),
       "!!error in module RADIO-LINK-AGENT: illegal value 2147483647 for the radio bearer "
       "bitrate\n"},
      {"blank in front of the title", " " + standard,
       "!!error in module MAIN: couldn't open file  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_run_files(dir);
    // Replaces the standard params.txt that write_run_files has just put there; the other input
    // files stay.
    dir.write("params.txt", c.text);
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.exit_status, c.error.empty() ? 0 : 255);
    if (c.error.empty()) {
      // The same total of 3200 bits is expected from every accepted layout, which shows that the
      // settings were read and not merely that the run ended without an error.
      EXPECT_NE(dir.read("statistics.txt").value_or("").find("total number of bits transmitted:"
                                                              "            3200\n"),
                std::string::npos);
    }
  }
}

// Every file name, from the parameter file or an option, is used whole when it
// is 150 characters long: the file of that exact name is read or written, and
// the log report names it whole.
TEST(DriverEndToEndTest, NamesOf150CharactersAreUsedWhole) {
  const struct {
    const char* name;
    std::string ParameterFile::*setting;  // null: given by `option`
    const char* option;
    bool read;  // an input, written by the test first (else written by the run)
  } cases[] = {
      {"log report", &ParameterFile::log_report, nullptr, false},
      {"statistics file", &ParameterFile::statistics, nullptr, false},
      {"pattern", &ParameterFile::pattern, nullptr, true},
      {"pattern by -e", nullptr, "-e", true},
      {"input stream", &ParameterFile::input, nullptr, true},
      {"input stream by -i", nullptr, "-i", true},
      {"output stream", &ParameterFile::output, nullptr, false},
      {"output stream by -o", nullptr, "-o", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 146 letters and the four characters of .dat make 150.
    const std::string long_name = std::string(146, 'n') + ".dat";
    ScratchDir dir;
    ParameterFile parameters;
    // Has to come before write_run_files, which lays out the inputs under the names held in
    // `parameters`. A pattern or input stream named by a setting is thus written under the long
    // name there.
    if (c.setting != nullptr) parameters.*c.setting = long_name;
    write_run_files(dir, parameters);
    std::vector<std::string> args{"params.txt"};
    if (c.option != nullptr) args.insert(args.end(), {c.option, long_name});
    // Tells the pattern from the input stream, since the two need different content below.
    const bool pattern = c.option != nullptr ? std::string(c.option) == "-e" : c.setting == &ParameterFile::pattern;
    // An option's name is not part of `parameters`, so write_run_files has not created that file
    // and the test does it here. Outputs are left out: the run itself must create them.
    if (c.read && c.option != nullptr) {
      dir.write(long_name, pattern ? std::string(4, '\0') : small_input_stream());
    }
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Stops the test when the file is missing, because the next line dereferences the value.
    ASSERT_TRUE(dir.read(long_name).has_value());
    EXPECT_FALSE(dir.read(long_name)->empty());
    // In the first case the log report itself carries the long name, so it has to be looked for
    // there.
    const std::string log = dir.read(c.setting == &ParameterFile::log_report ? long_name : "log.txt").value_or("");
    // The blank before and the line end after the name make the match exact: a name cut short or
    // run on with more characters would not be found.
    EXPECT_NE(log.find(" " + long_name + "\n"), std::string::npos) << log;
  }
}

// A complete run that cannot write out one of its files still writes every
// statistics block; the exit status tells whether everything reached its file.
TEST(DriverEndToEndTest, FilesThatCannotBeWrittenAtTheEndOfACompleteRun) {
  // The two kinds of loss differ in status. A summary file that cannot be opened costs one message
  // from each of the three agents but still gives 0, while an output stream or statistics file
  // that cannot be written out gives 255.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string statistics;
    bool summary_is_a_directory;
    int exit_status;
    std::string error;
  } cases[] = {
      // Without a device of the test's own (not root) the cases after this one are skipped.
      {"summary file that cannot be opened costs only its values",
       {},
       "statistics.txt",
       true,
       0,
       "!!error in module LOSS-GENERATOR: couldn't open file data.txt for appending\n"
       "!!error in module PACKET-DATA-AGENT: couldn't open file data.txt for appending\n"
       "!!error in module RADIO-LINK-AGENT: couldn't open file data.txt for appending\n"},
      {"output stream that cannot be written out",
       {"-o", "full"},
       "statistics.txt",
       false,
       255,
       "!!error in module PACKET-DATA-AGENT: couldn't write file full\n"},
      {"statistics file that cannot be written out",
       {},
       "full",
       false,
       255,
       "!!error in module MAIN: couldn't write file full\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    parameters.statistics = c.statistics;
    write_run_files(dir, parameters);
    if (c.summary_is_a_directory) {
      // A directory of that name makes opening data.txt for appending fail, even for root, whom
      // file permissions would not stop.
      ASSERT_EQ(::mkdir(dir.path_of("data.txt").c_str(), 0755), 0);
    } else if (!make_full_device(dir, "full")) {
      GTEST_SKIP() << "a device of the test's own needs root";
    }
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.err, c.error);
    EXPECT_NE(run.out.find("packet loss rate:"), std::string::npos);  // the console report
    // When the statistics go to the full device there is no text to read back, so this check is
    // for the other cases. The radio link agent's block in the file shows that a failed output
    // stream or summary did not cut the statistics short.
    if (c.statistics == "statistics.txt") {
      EXPECT_NE(dir.read("statistics.txt").value_or("").find("RADIO-LINK-AGENT: Statistics:"),
                std::string::npos);
    }
    if (!c.summary_is_a_directory) {
      // The summary still starts with the 3200 transmitted bits and a tab, so a write-out failure
      // elsewhere did not keep the values from being appended.
      EXPECT_EQ(dir.read("data.txt").value_or("").substr(0, 5), "3200\t");
    }
  }
}

}  // namespace
}  // namespace quillon::testing
