// SPDX-License-Identifier: GPL-3.0-or-later
// The companion programs as one family: the same kind of failure gives the
// same exit status and the same shape of message in every program. Each row
// runs one program in a fresh scratch directory; a program joins the table
// with its name in kPrograms and one row per kind of failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/version_output.h"

namespace quillon::tools {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Runs the built programs with real command lines and compares exit status, standard output and
// standard error with exact expectations. The first test walks kRows, passing a row's arguments
// through run() and checking the result against that same row. The second walks kPrograms, asking
// for --version and --help, which must succeed and leave standard error empty. The two tables are
// not checked against each other, so a program missing from one of them goes unnoticed by that
// test.
const char* const kPrograms[] = {
    "quillon-pattern",
    "quillon-stream",
    "quillon-video",
    "quillon-sweep",
};

// One failing command line and what it must produce. The arguments are split at spaces with no
// quoting, so a row cannot pass an argument that itself contains a space.
struct Row {
  const char* program;
  const char* args;  // split at spaces
  int status;
  // Compared for equality, so it includes the final newline and leaves no room for a second line.
  const char* err;  // the whole of standard error
};

// The lists of commands are spelled out in the messages, so adding, renaming or reordering a
// subcommand changes that program's rows. The help hint follows how far parsing got: `make` is no
// command and points to `quillon-pattern --help`, while `info` without its file points to
// `quillon-pattern info --help`.
const Row kRows[] = {
    // A command line that does not parse: status 2, the unknown word named first.
    {"quillon-pattern", "", 2, "quillon-pattern: error: no command given (the commands are generate, info, fit, convert) (see quillon-pattern --help)\n"},
    {"quillon-pattern", "make", 2, "quillon-pattern: error: unknown command 'make' (the commands are generate, info, fit, convert) (see quillon-pattern --help)\n"},
    {"quillon-pattern", "generate --bogus -o x.bin", 2, "quillon-pattern: error: unknown option '--bogus' (see quillon-pattern generate --help)\n"},
    {"quillon-pattern", "info", 2, "quillon-pattern: error: FILE is required (see quillon-pattern info --help)\n"},
    {"quillon-pattern", "info a.pat b.pat", 2, "quillon-pattern: error: unexpected argument 'b.pat' (see quillon-pattern info --help)\n"},
    {"quillon-stream", "", 2, "quillon-stream: error: no command given (the commands are info, dump, compare, synth, retime, from-pcap, to-pcap, from-rtpdump, to-rtpdump, send, receive) (see quillon-stream --help)\n"},
    {"quillon-stream", "frobnicate", 2, "quillon-stream: error: unknown command 'frobnicate' (the commands are info, dump, compare, synth, retime, from-pcap, to-pcap, from-rtpdump, to-rtpdump, send, receive) (see quillon-stream --help)\n"},
    {"quillon-stream", "synth --bogus --seconds 1", 2, "quillon-stream: error: unknown option '--bogus' (see quillon-stream synth --help)\n"},
    {"quillon-stream", "info", 2, "quillon-stream: error: FILE is required (see quillon-stream info --help)\n"},
    {"quillon-stream", "info a.rtp b.rtp", 2, "quillon-stream: error: unexpected argument 'b.rtp' (see quillon-stream info --help)\n"},
    {"quillon-video", "", 2, "quillon-video: error: no command given (the commands are packetize, depacketize, evaluate) (see quillon-video --help)\n"},
    {"quillon-video", "packetize --bogus -o x.rtp", 2, "quillon-video: error: unknown option '--bogus' (see quillon-video packetize --help)\n"},
    {"quillon-video", "depacketize", 2, "quillon-video: error: RECEIVED is required (see quillon-video depacketize --help)\n"},
    {"quillon-video", "depacketize a.rtp b.rtp -o x.264", 2, "quillon-video: error: unexpected argument 'b.rtp' (see quillon-video depacketize --help)\n"},
    {"quillon-sweep", "", 2, "quillon-sweep: error: no command given (the commands are run, collect, report, compare, job) (see quillon-sweep --help)\n"},
    {"quillon-sweep", "sweep", 2, "quillon-sweep: error: unknown command 'sweep' (the commands are run, collect, report, compare, job) (see quillon-sweep --help)\n"},
    {"quillon-sweep", "run --bogus params.txt", 2, "quillon-sweep: error: unknown option '--bogus' (see quillon-sweep run --help)\n"},
    {"quillon-sweep", "run", 2, "quillon-sweep: error: PARAMS is required (see quillon-sweep run --help)\n"},
    {"quillon-sweep", "collect a b", 2, "quillon-sweep: error: unexpected argument 'b' (see quillon-sweep collect --help)\n"},
    // Bad input or a failed file operation: status 1.
    {"quillon-pattern", "info missing.pat", 1, "quillon-pattern: error: cannot open missing.pat: No such file or directory\n"},
    {"quillon-pattern", "generate -q --model uniform --ber 0 --bytes 1 -o no/such/dir.pat", 1, "quillon-pattern: error: cannot create a temporary file for no/such/dir.pat: No such file or directory\n"},
    {"quillon-stream", "info missing.rtp", 1, "quillon-stream: error: cannot open missing.rtp: No such file or directory\n"},
    {"quillon-video", "depacketize missing.rtp -o x.264", 1, "quillon-video: error: cannot open missing.rtp: No such file or directory\n"},
    {"quillon-sweep", "collect missing", 1, "quillon-sweep: error: cannot find missing: No such file or directory\n"},
    {"quillon-sweep", "run missing.txt --out sweep", 1, "quillon-sweep: error: cannot open parameter file missing.txt: No such file or directory\n"},
    {"quillon-stream", "synth --seconds 1 -o no/such/dir.rtp", 1, "quillon-stream: error: cannot create a temporary file for no/such/dir.rtp: No such file or directory\n"},
};

RunResult run(const ScratchDir& dir, const std::string& program, const std::string& args) {
  return quillon::testing::run_tool(dir, program, quillon::testing::words(args));
}

TEST(CliConventionsTest, TheSameFailureGivesTheSameStatusAndMessageShape) {
  for (const Row& row : kRows) {
    // Made anew for every row, so that a name such as missing.pat really is absent and nothing
    // left by one row can change the next.
    ScratchDir dir;
    // The qualified name is needed: the variable `run` is already in scope in its own initializer
    // and would hide the function.
    const RunResult run = quillon::tools::run(dir, row.program, row.args);
    // Labels the checks below, which do not stop the loop, so one pass reports every row that is
    // wrong.
    const std::string name = std::string(row.program) + " " + row.args;
    EXPECT_EQ(run.exit_status, row.status) << name;
    EXPECT_EQ(run.err, row.err) << name;
    EXPECT_EQ(run.out, "") << name;
    // A failed command leaves nothing behind, neither the output named by -o or --out nor a
    // temporary file.
    EXPECT_TRUE(dir.files().empty()) << name;
  }
}

// Asking for the version or the help is a success: status 0, the text on standard output and
// nothing on standard error, in contrast to the usage errors above.
TEST(CliConventionsTest, EveryProgramHasVersionAndHelpOnStandardOutput) {
  for (const char* program : kPrograms) {
    ScratchDir dir;
    const RunResult version = run(dir, program, "--version");
    EXPECT_EQ(version.exit_status, 0) << program;
    EXPECT_TRUE(quillon::testing::IsVersionText(version.out, program));
    EXPECT_EQ(version.err, "") << program;
    const RunResult help = run(dir, program, "--help");
    EXPECT_EQ(help.exit_status, 0) << program;
    // Equal positions mean that the first "Usage: " is the one followed by the program's name. In
    // "About.\nUsage: quillon-video" both searches give 7; with another name after it, the left
    // one gives npos instead.
    EXPECT_EQ(help.out.find(std::string("Usage: ") + program), help.out.find("Usage: ")) << help.out;
    // Needed beside the comparison above, which also holds when both searches find nothing and
    // give npos.
    EXPECT_NE(help.out.find("Usage: "), std::string::npos) << program;
    EXPECT_EQ(help.err, "") << program;
  }
}

}  // namespace
}  // namespace quillon::tools
