// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the loss generator in real runs: init with its log
// lines, failures and overrides, and its statistics block and summary value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

#include "support/driver_fixtures.h"
#include "support/e2e.h"

namespace quillon::testing {
namespace {

// Runs the whole program on small prepared inputs and judges the loss generator by what a user
// sees: standard error, exit status, log and result files. Each case gets its own scratch
// directory, where the test writes the parameter file, the input and usually a pattern, then
// starts the program with params.txt followed by the case's options. What the run leaves in that
// directory is read back and compared as exact text, so a changed space or digit in a message
// fails here. The tests cover refused and overridden settings, start positions at the 32-bit
// limit, and the error counts of a pattern with one set bit.
const char kStartLine[] = "LOSS-GENERATOR: start initialization process\n";

// One run of the init test. The error field also picks the set of checks: empty asks for exit
// status 0, any other text for 255 and for result files without results.
struct InitCase {
  const char* name;
  std::optional<std::string> pattern;  // nothing: no pattern file
  // May differ from pattern.bin, the one name under which the test writes the pattern. A case with
  // other.bin here can complete only if an option replaces the name.
  std::string pattern_line;            // the name in the parameter file
  // Kept as text so that a case can hold what a 32-bit integer cannot, such as "x" or
  // "4294967304".
  std::string start_position;          // the text in the parameter file
  // Passed after params.txt in this order, an option and its value as separate strings.
  std::vector<std::string> options;
  // Compared with the whole of standard error, so a completed run must print nothing there.
  std::string error;     // empty: the run completes
  std::string log;       // the loss generator's log lines
};

TEST(LossGeneratorEndToEndTest, InitReadsItsSectionAndLoadsThePattern) {
  // Sixteen zero bytes make 0 to 15 the legal start positions, and with no bit set no frame can be
  // hit.
  const std::string sixteen(16, '\0');
  // The cases fix an order of decisions. A -p value within the pattern replaces the file's value
  // before that is judged, so -5 in the file does no harm beside -p 2. A -p value outside it is
  // dropped, and the file's value is then judged: with 16 bytes, -p 16 leaves a 3 in force but
  // also leaves a 16 to be refused. The text 4294967304 is 2^32 + 8; cut to 32 bits it would pass
  // as byte 8, so the case demands the refusal.
  const std::vector<InitCase> cases = {
      {"start position from the file", sixteen, "pattern.bin", "5", {}, "",
       loss_generator_log("pattern.bin", 16, 5)},
      {"start at the last byte", sixteen, "pattern.bin", "15", {}, "",
       loss_generator_log("pattern.bin", 16, 15)},
      {"start at the pattern length",
       sixteen, "pattern.bin", "16", {},
       "!!error in module LOSS-GENERATOR: illegal value 16 for pattern start position\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 16 bytes\n"},
      {"negative start", sixteen, "pattern.bin", "-5", {},
       "!!error in module LOSS-GENERATOR: illegal value -5 for pattern start position\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 16 bytes\n"},
      {"start beyond 32 bits saturates", sixteen, "pattern.bin", "4294967304", {},
       "!!error in module LOSS-GENERATOR: illegal value 2147483647 for pattern start position\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 16 bytes\n"},
      {"start line that does not scan names -1", sixteen, "pattern.bin", "x", {},
       "!!error in module LOSS-GENERATOR: illegal value -1 for pattern start position\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 16 bytes\n"},
      {"valid override wins over an invalid file value", sixteen, "pattern.bin", "-5",
       {"-p", "2"}, "", loss_generator_log("pattern.bin", 16, 2)},
      // The x left over makes every later read fail: the packet data agent has no input name.
      {"valid override wins over a line that does not scan", sixteen, "pattern.bin", "x",
       {"-p", "0"}, "!!error in module PACKET-DATA-AGENT: couldn't open file  \n",
       loss_generator_log("pattern.bin", 16, 0)},
      {"override at the last byte", sixteen, "pattern.bin", "3", {"-p", "15"}, "",
       loss_generator_log("pattern.bin", 16, 15)},
      {"override at the pattern length is ignored", sixteen, "pattern.bin", "3", {"-p", "16"},
       "", loss_generator_log("pattern.bin", 16, 3)},
      {"negative override is ignored", sixteen, "pattern.bin", "3", {"-p", "-2"}, "",
       loss_generator_log("pattern.bin", 16, 3)},
      {"override beyond 32 bits is ignored", sixteen, "pattern.bin", "3",
       {"-p", "99999999999"}, "", loss_generator_log("pattern.bin", 16, 3)},
      {"ignored override leaves the file value to be judged", sixteen, "pattern.bin", "16",
       {"-p", "16"},
       "!!error in module LOSS-GENERATOR: illegal value 16 for pattern start position\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 16 bytes\n"},
      {"-p abc starts at byte 0", sixteen, "pattern.bin", "7", {"-p", "abc"}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"-p 12abc starts at byte 12", sixteen, "pattern.bin", "7", {"-p", "12abc"}, "",
       loss_generator_log("pattern.bin", 16, 12)},
      {"missing pattern file", std::nullopt, "pattern.bin", "0", {},
       "!!error in module LOSS-GENERATOR: couldn't open file pattern.bin \n", kStartLine},
      {"empty pattern file: the length line, then the read error", "", "pattern.bin", "0", {},
       "!!error in module LOSS-GENERATOR: could not read error pattern from file pattern.bin\n",
       "LOSS-GENERATOR: start initialization process\n"
       "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
       "LOSS-GENERATOR: bit error pattern is of length 0 bytes\n"},
      {"-e replaces the file's name", sixteen, "other.bin", "0", {"-e", "pattern.bin"}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"-exyz acts as -e", sixteen, "other.bin", "0", {"-exyz", "pattern.bin"}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"-E is skipped", sixteen, "pattern.bin", "0", {"-E", "other.bin"}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"x is skipped", sixteen, "pattern.bin", "0", {"x", "other.bin"}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"empty -e is no override", sixteen, "pattern.bin", "0", {"-e", ""}, "",
       loss_generator_log("pattern.bin", 16, 0)},
      {"-e naming a missing file", sixteen, "pattern.bin", "0", {"-e", "missing.bin"},
       "!!error in module LOSS-GENERATOR: couldn't open file missing.bin \n", kStartLine},
      {"a directory is no pattern file", sixteen, "folder", "0", {},
       "!!error in module LOSS-GENERATOR: couldn't open file folder \n", kStartLine},
      {"a name with a blank is read as its first word", sixteen, "my pattern.bin", "0", {},
       "!!error in module LOSS-GENERATOR: couldn't open file my \n", kStartLine},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that a data.txt or log.txt from an earlier run cannot
    // decide a later check.
    ScratchDir dir;
    ParameterFile parameters;
    parameters.pattern = c.pattern_line;
    parameters.start_position = c.start_position;
    dir.write("params.txt", parameters.text());
    dir.write("input.rtp", small_input_stream());
    // No value and an empty string differ: the first leaves the file missing and gives the open
    // error, the second creates a file of 0 bytes and gives the read error.
    if (c.pattern) dir.write("pattern.bin", *c.pattern);
    // Made for every case, though just the directory case names it. A failed ASSERT leaves the
    // test function, so the remaining cases would not run.
    ASSERT_EQ(::mkdir(dir.path_of("folder").c_str(), 0755), 0);
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const RunResult run = run_quillon(dir, args);
    // The substitute text keeps a missing log a plain comparison failure instead of a read of an
    // empty optional.
    const std::string log = dir.read("log.txt").value_or("<no log report>");
    EXPECT_EQ(log_lines_of(log, "LOSS-GENERATOR"), c.log);
    EXPECT_EQ(run.err, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(run.exit_status, 0);
    } else {
      // A process's exit status keeps 8 bits, so 255 is also how an exit with -1 appears.
      EXPECT_EQ(run.exit_status, 255);
      EXPECT_EQ(run.out, "");
      // The two files are held to different rules after a failure: statistics.txt must exist and
      // be empty, while data.txt must not exist at all.
      EXPECT_EQ(dir.read("statistics.txt"), "");
      EXPECT_EQ(dir.read("data.txt"), std::nullopt);
      // One case fails later, in the packet data agent, when other modules may have logged too.
      // The whole log is therefore pinned only where the loss generator itself ended the run: the
      // driver's lines, then the generator's, and no more.
      if (c.error.starts_with("!!error in module LOSS-GENERATOR")) {
        EXPECT_EQ(log, driver_log_lines() + c.log);  // nothing after its error
      }
    }
  }
}

// On a pattern longer than 2147483647 bytes a start position beyond 32 bits
// could be held by the pattern, but never by a start position: it is refused
// in the parameter file and ignored as -p, never taken as another position.
TEST(LossGeneratorEndToEndTest, StartPositionsBeyond32BitsOnALongPattern) {
  // The sum is made in 64 bits because INT32_MAX + 17 overflows an int. It gives 2147483664, the
  // length in the expected log, so byte 2147483648 does exist in the pattern and only the 32-bit
  // limit can refuse it.
  constexpr std::int64_t kLength = std::int64_t{INT32_MAX} + 17;
  // A refused start position ends the generator's lines here, after the length and before any line
  // about the start.
  const std::string log_head = std::string(kStartLine) +
                               "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
                               "LOSS-GENERATOR: bit error pattern is of length 2147483664 bytes\n";
  // The pairs sit on both sides of the limit: 2147483647 is taken from the file and from -p,
  // leaving 17 bytes before the wrap, while 2147483648 in the file ends the run and 3000000000 as
  // -p leaves the file's 5 in force. Here the error names the refused value in full, unlike the
  // 2147483647 shown for the 16-byte pattern.
  const struct {
    const char* name;
    std::string start_position;
    std::vector<std::string> options;
    std::string error;
    std::string log;
  } cases[] = {
      {"file value just beyond 32 bits", "2147483648", {},
       "!!error in module LOSS-GENERATOR: illegal value 2147483648 for pattern start position\n",
       log_head},
      {"file value far beyond 32 bits", "4294967304", {},
       "!!error in module LOSS-GENERATOR: illegal value 4294967304 for pattern start position\n",
       log_head},
      {"the last 32-bit position", "2147483647", {}, "",
       loss_generator_log("pattern.bin", kLength, INT32_MAX)},
      {"-p beyond 32 bits is ignored", "5", {"-p", "3000000000"}, "",
       loss_generator_log("pattern.bin", kLength, 5)},
      {"-p at the last 32-bit position is taken", "5", {"-p", "2147483647"}, "",
       loss_generator_log("pattern.bin", kLength, INT32_MAX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    parameters.start_position = c.start_position;
    // Writes an empty pattern first, since truncate lengthens an existing file but does not create
    // one.
    write_run_files(dir, parameters, "");
    // A sparse file: all zero bytes, no disk blocks.
    ASSERT_EQ(::truncate(dir.path_of("pattern.bin").c_str(), kLength), 0);
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.err, c.error);
    // Standard error and exit status must agree: an ignored -p is no error and still ends with 0.
    EXPECT_EQ(run.exit_status, c.error.empty() ? 0 : 255);
    EXPECT_EQ(log_lines_of(dir.read("log.txt").value_or(""), "LOSS-GENERATOR"), c.log);
  }
}

// The default run sends 5 frames of 80 bytes; a 160-byte pattern whose only
// set bit is byte 80 hits every second frame, starting with the first or the
// second frame depending on the start position.
TEST(LossGeneratorEndToEndTest, StatisticsBlockComesFirst) {
  std::string pattern(160, '\0');
  // Frames of 80 bytes start in turn at bytes 0 and 80 of the 160. From byte 0 the set bit falls
  // in frames 2 and 4, giving 2 / 3200 = 6.25e-4 for bits and 2 / 5 = 0.4 for frames. From byte 80
  // it falls in frames 1, 3 and 5, giving 3 / 3200 = 9.375e-4 and 3 / 5 = 0.6.
  pattern[80] = 0x01;
  const struct {
    const char* name;
    std::vector<std::string> options;
    // The rates carry three exponent digits, e-004, where glibc's own %e would print e-04; a plain
    // printf of the rate would not match.
    std::string block;
  } cases[] = {
      {"from byte 0", {},
       "----------------------------------------------------------------------------\n"
       "LOSS-GENERATOR: Statistics:\n"
       "\n"
       "total number of bits transmitted:            3200\n"
       "number of erroneous bits:                       2\n"
       "bit error rate:                      6.250000e-004\n"
       "\n"
       "total number of frames transmitted:             5\n"
       "number of erroneous frames:                     2\n"
       "frame error rate:                    4.000000e-001\n"},
      {"from byte 80", {"-p", "80"},
       "----------------------------------------------------------------------------\n"
       "LOSS-GENERATOR: Statistics:\n"
       "\n"
       "total number of bits transmitted:            3200\n"
       "number of erroneous bits:                       3\n"
       "bit error rate:                      9.375000e-004\n"
       "\n"
       "total number of frames transmitted:             5\n"
       "number of erroneous frames:                     3\n"
       "frame error rate:                    6.000000e-001\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The braces stand for a default parameter file, so the two cases differ in nothing but the -p
    // option.
    write_run_files(dir, {}, pattern);
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const std::string statistics = dir.read("statistics.txt").value_or("");
    // A prefix comparison from offset 0 proves that this block comes first. If the file is
    // shorter, substr returns what there is and the comparison fails.
    EXPECT_EQ(statistics.substr(0, c.block.size()), c.block);
    EXPECT_EQ(statistics.compare(c.block.size(), 5, "-----"), 0);  // the next block follows
    // The generator's bit total must be the first value in data.txt. Taking the tab as fifth
    // character pins the number's end, so 32000 would not pass for 3200.
    EXPECT_EQ(dir.read("data.txt").value_or("").substr(0, 5), "3200\t");
  }
}

}  // namespace
}  // namespace quillon::testing
