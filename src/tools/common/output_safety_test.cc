// Every output of the companion programs, whatever its name leads to: a new
// file, a regular file (its mode kept), a symbolic link (followed, the link
// kept), a FIFO and a character device (written in place, not replaced), a
// directory (refused), "-" (standard output), and one of the command's own
// inputs (refused before anything is written). Each case runs the real
// program in a fresh scratch directory; a command joins the table with one
// row in kWriters. Nothing outside the scratch directory is ever named: the
// character device is a node the test makes itself, when it runs as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace quillon::tools {
namespace {

namespace fs = std::filesystem;
using quillon::testing::RunOptions;
using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// 16 records of 20-byte RTP packets (version 2), 20 ms apart.
std::string small_stream() {
  std::vector<quillon::testing::RecordSpec> records;
  for (int i = 0; i < 16; ++i) records.push_back({20, 20 * i, "\x80" + std::string(19, static_cast<char>(i))});
  return quillon::testing::rtp_stream(records);
}

struct Writer {
  const char* program;
  const char* args;   // OUT: the output's name; IN: the input's name ("in.dat")
  std::string input;  // the bytes of in.dat; empty: the command has no input
};

const Writer kWriters[] = {
    {"quillon-pattern", "generate -q --model uniform --ber 0.5 --bytes 64 -o OUT", ""},
    {"quillon-pattern", "convert IN --to text -o OUT", std::string(8, '\x81')},
    {"quillon-stream", "synth --seconds 0.1 -o OUT", ""},
    {"quillon-stream", "to-pcap IN -o OUT", small_stream()},
    {"quillon-stream", "compare IN IN --csv OUT", small_stream()},
};

std::vector<std::string> command_line(const Writer& writer, const std::string& output) {
  std::vector<std::string> args = quillon::testing::words(writer.args);
  for (std::string& word : args) {
    if (word == "OUT") word = output;
    if (word == "IN") word = "in.dat";
  }
  return args;
}

// Runs `writer` with its output named `output` in `dir` (in.dat written first).
RunResult run(const ScratchDir& dir, const Writer& writer, const std::string& output) {
  if (!writer.input.empty()) dir.write("in.dat", writer.input);
  return quillon::testing::run_tool(dir, writer.program, command_line(writer, output));
}

std::string name_of(const Writer& writer) { return std::string(writer.program) + " " + writer.args; }

mode_t mode_of(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// The names in `dir`, to see that no temporary file was left behind.
std::vector<std::string> names_in(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> with_input(const Writer& writer, std::vector<std::string> names) {
  if (!writer.input.empty()) names.push_back("in.dat");
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputSafetyTest, NewAndRegularFilesAreWrittenWholeAndKeepTheirMode) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    dir.write("old.out", "old");
    ::chmod(dir.path_of("old.out").c_str(), 0640);
    ASSERT_EQ(run(dir, writer, "new.out").exit_status, 0) << name_of(writer);
    const RunResult again = run(dir, writer, "old.out");
    ASSERT_EQ(again.exit_status, 0) << name_of(writer) << again.err;
    EXPECT_EQ(dir.read("old.out"), dir.read("new.out")) << name_of(writer);
    EXPECT_EQ(mode_of(dir.path_of("old.out")) & 07777, 0640u) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"new.out", "old.out"})) << name_of(writer);
  }
}

TEST(OutputSafetyTest, SymbolicLinksAreFollowedAndStayLinks) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    fs::create_directory(dir.path_of("sub"));
    dir.write("sub/target.out", "old");
    ::chmod(dir.path_of("sub/target.out").c_str(), 0600);
    fs::create_symlink("sub/target.out", dir.path_of("link.out"));
    fs::create_symlink("sub/created.out", dir.path_of("dangling.out"));
    const RunResult linked = run(dir, writer, "link.out");
    ASSERT_EQ(linked.exit_status, 0) << name_of(writer) << linked.err;
    ASSERT_EQ(run(dir, writer, "dangling.out").exit_status, 0) << name_of(writer);
    ASSERT_EQ(run(dir, writer, "plain.out").exit_status, 0) << name_of(writer);
    EXPECT_TRUE(fs::is_symlink(dir.path_of("link.out"))) << name_of(writer);
    EXPECT_EQ(fs::read_symlink(dir.path_of("link.out")), "sub/target.out") << name_of(writer);
    EXPECT_TRUE(fs::is_symlink(dir.path_of("dangling.out"))) << name_of(writer);
    EXPECT_EQ(dir.read("sub/target.out"), dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(dir.read("sub/created.out"), dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(mode_of(dir.path_of("sub/target.out")) & 07777, 0600u) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"dangling.out", "link.out", "plain.out", "sub"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path_of("sub")), fs::directory_iterator()), 2)
        << name_of(writer) << ": a temporary file left in the link's target directory";
  }
}

TEST(OutputSafetyTest, FifosAreWrittenInPlace) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.path_of("fifo.out").c_str(), 0600), 0);
    // A reader held open, so that the program's open does not wait for one;
    // every output of the table fits in the FIFO's buffer.
    const int reader = ::open(dir.path_of("fifo.out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult result = run(dir, writer, "fifo.out");
    EXPECT_EQ(result.exit_status, 0) << name_of(writer) << result.err;
    std::string received;
    char chunk[4096];
    for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, got);
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(mode_of(dir.path_of("fifo.out")))) << name_of(writer);
    ASSERT_EQ(run(dir, writer, "plain.out").exit_status, 0) << name_of(writer);
    EXPECT_EQ(received, dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"fifo.out", "plain.out"})) << name_of(writer);
  }
}

TEST(OutputSafetyTest, CharacterDevicesAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a character device node needs root";
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    // The null device's numbers, on a node of the test's own.
    ASSERT_EQ(::mknod(dir.path_of("null.out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const RunResult result = run(dir, writer, "null.out");
    EXPECT_EQ(result.exit_status, 0) << name_of(writer) << result.err;
    EXPECT_TRUE(S_ISCHR(mode_of(dir.path_of("null.out")))) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"null.out"})) << name_of(writer);
  }
}

TEST(OutputSafetyTest, DirectoriesAreRefused) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    fs::create_directory(dir.path_of("dir.out"));
    const RunResult result = run(dir, writer, "dir.out");
    EXPECT_EQ(result.exit_status, 1) << name_of(writer);
    EXPECT_EQ(result.err, std::string(writer.program) + ": error: cannot write dir.out: it is a directory\n");
    EXPECT_TRUE(fs::is_empty(dir.path_of("dir.out"))) << name_of(writer);
  }
}

TEST(OutputSafetyTest, DashIsStandardOutput) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    const RunResult result = run(dir, writer, "-");
    EXPECT_EQ(result.exit_status, 0) << name_of(writer) << result.err;
    ASSERT_EQ(run(dir, writer, "plain.out").exit_status, 0) << name_of(writer);
    // compare prints its summary after the CSV.
    EXPECT_EQ(result.out.substr(0, dir.read("plain.out")->size()), dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"plain.out"})) << name_of(writer);
  }
}

TEST(OutputSafetyTest, AnInputIsNeverAnOutputByAnyName) {
  for (const Writer& writer : kWriters) {
    if (writer.input.empty()) continue;
    ScratchDir dir;
    dir.write("in.dat", writer.input);
    fs::create_symlink("in.dat", dir.path_of("alias.dat"));
    fs::create_hard_link(dir.path_of("in.dat"), dir.path_of("hard.dat"));
    for (const std::string output : {"in.dat", "./in.dat", "alias.dat", "hard.dat"}) {
      const RunResult result = quillon::testing::run_tool(dir, writer.program, command_line(writer, output));
      EXPECT_EQ(result.exit_status, 1) << name_of(writer) << " " << output;
      EXPECT_EQ(result.err, std::string(writer.program) + ": error: the output " + output +
                                " is the input in.dat (the same file): write the output to another name\n")
          << name_of(writer);
      EXPECT_EQ(result.out, "") << name_of(writer);
      EXPECT_EQ(dir.read("in.dat"), writer.input) << name_of(writer) << " " << output;
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"alias.dat", "hard.dat", "in.dat"}));
    }
  }
}

// Inputs read front to back take "-" for standard input, from a file or a pipe.
TEST(OutputSafetyTest, DashIsStandardInput) {
  const struct {
    const char* program;
    const char* args;  // run once with IN as in.dat and once as "-"
    std::string input;
  } cases[] = {
      {"quillon-pattern", "info IN --frame-bits 8", std::string("\x81\x00\x00\x01", 4)},
      {"quillon-pattern", "convert IN --to g192 -o -", std::string("\x81\x00", 2)},
      {"quillon-stream", "info IN", small_stream()},
      {"quillon-stream", "dump IN --csv", small_stream()},
      {"quillon-stream", "compare in.dat IN", small_stream()},
      {"quillon-stream", "to-rtpdump IN -o -", small_stream()},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("in.dat", c.input);
    std::vector<std::string> from_file = quillon::testing::words(c.args);
    std::vector<std::string> from_dash = from_file;
    std::replace(from_file.begin(), from_file.end(), std::string("IN"), std::string("in.dat"));
    std::replace(from_dash.begin(), from_dash.end(), std::string("IN"), std::string("-"));
    const RunResult file = quillon::testing::run_tool(dir, c.program, from_file);
    const RunResult dash = quillon::testing::run_tool(dir, c.program, from_dash, RunOptions{.standard_input = c.input});
    ASSERT_EQ(file.exit_status, 0) << c.args << file.err;
    EXPECT_EQ(dash.exit_status, 0) << c.args << dash.err;
    std::string expected = file.out;
    const std::size_t name = expected.find("in.dat");
    if (name != std::string::npos && std::string(c.program) == "quillon-pattern") expected.replace(name, 6, "-");
    EXPECT_EQ(dash.out, expected) << c.args;
    // From a pipe, which cannot seek: the stream reader reads a copy.
    const RunResult piped = quillon::testing::run_program(
        dir, {"/bin/sh", "-c", "cat in.dat | '" + quillon::testing::program_path(c.program) + "' " +
                                   [&] {
                                     std::string line;
                                     for (const std::string& word : from_dash) line += word + " ";
                                     return line;
                                   }()});
    EXPECT_EQ(piped.exit_status, 0) << c.args << piped.err;
    EXPECT_EQ(piped.out, expected) << c.args;
  }
}

}  // namespace
}  // namespace quillon::tools
