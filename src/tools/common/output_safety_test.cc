// SPDX-License-Identifier: GPL-3.0-or-later
// Every output of the companion programs, whatever its name leads to: a new
// file, a regular file (its mode kept), a symbolic link (followed, the link
// kept), a FIFO, a character device and a hard-linked file (written in place,
// not replaced), a directory, a socket and a file the user may not write
// (refused), a name as long as its directory takes, "-" (standard output),
// one of the command's own inputs or another output (refused before anything
// is written), and a write that fails (its reason reported). Each case runs the real
// program in a fresh scratch directory; a command joins the table with one
// row in kWriters. Nothing outside the scratch directory is ever named: the
// character device is a node the test makes itself, when it runs as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/small_file_system.h"

namespace quillon::tools {
namespace {

namespace fs = std::filesystem;
using quillon::testing::RunOptions;
using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using quillon::testing::SmallFileSystem;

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

// A Unix socket's node in `dir`, left behind by a listener that is gone.
void make_socket_node(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(OutputSafetyTest, SocketsAndFilesTheUserMayNotWriteAreRefusedWithTheReason) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    make_socket_node(dir.path_of("sock.out"));
    const RunResult socket = run(dir, writer, "sock.out");
    EXPECT_EQ(socket.exit_status, 1) << name_of(writer);
    EXPECT_EQ(socket.err, std::string(writer.program) +
                              ": error: cannot write sock.out: it is a socket; give a file, a FIFO or - (standard "
                              "output)\n");
    EXPECT_TRUE(S_ISSOCK(mode_of(dir.path_of("sock.out")))) << name_of(writer);

    // As a user that may not write it (root may write any file, as a shell
    // redirection of root's would), in a directory where that user could
    // replace it by a rename.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    dir.write("ro.out", "old");
    ASSERT_EQ(::chmod(dir.path_of("ro.out").c_str(), 0444), 0);
    std::vector<std::string> argv = {quillon::testing::program_path(writer.program)};
    if (::geteuid() == 0) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const std::vector<std::string> args = command_line(writer, "ro.out");
    argv.insert(argv.end(), args.begin(), args.end());
    if (!writer.input.empty()) dir.write("in.dat", writer.input);
    const RunResult read_only = quillon::testing::run_program(dir, argv);
    EXPECT_EQ(read_only.exit_status, 1) << name_of(writer) << read_only.err;
    EXPECT_EQ(read_only.err, std::string(writer.program) + ": error: cannot write ro.out: Permission denied\n");
    EXPECT_EQ(dir.read("ro.out"), "old") << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {"ro.out", "sock.out"})) << name_of(writer);
  }
}

TEST(OutputSafetyTest, HardLinkedFilesAreWrittenInPlaceAndLongNamesWhole) {
  for (const Writer& writer : kWriters) {
    ScratchDir dir;
    dir.write("linked.out", "old");
    fs::create_hard_link(dir.path_of("linked.out"), dir.path_of("other.out"));
    const RunResult linked = run(dir, writer, "linked.out");
    EXPECT_EQ(linked.exit_status, 0) << name_of(writer) << linked.err;
    const std::string long_name(250, 'n');
    const RunResult long_named = run(dir, writer, long_name);
    EXPECT_EQ(long_named.exit_status, 0) << name_of(writer) << long_named.err;
    ASSERT_EQ(run(dir, writer, "plain.out").exit_status, 0) << name_of(writer);
    EXPECT_EQ(fs::hard_link_count(dir.path_of("linked.out")), 2u) << name_of(writer);
    EXPECT_EQ(dir.read("other.out"), dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(dir.read(long_name), dir.read("plain.out")) << name_of(writer);
    EXPECT_EQ(names_in(dir), with_input(writer, {long_name, "linked.out", "other.out", "plain.out"}));
  }
}

TEST(OutputSafetyTest, TwoOutputsOfOneCommandAreNeverOneFile) {
  const struct {
    const char* outputs;
    const char* error;
  } cases[] = {
      {"--csv a.csv --y4m ./a.csv", "the outputs ./a.csv and a.csv are the same file"},
      {"--csv a.csv --plot link.svg", "the outputs a.csv and link.svg are the same file"},
      {"--y4m old.y4m --csv hard.csv", "the outputs old.y4m and hard.csv are the same file"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("old.y4m", "old");
    fs::create_hard_link(dir.path_of("old.y4m"), dir.path_of("hard.csv"));
    fs::create_symlink("a.csv", dir.path_of("link.svg"));  // dangling: a.csv is not there yet
    const auto before = dir.files();
    std::vector<std::string> args = {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp"};
    const std::vector<std::string> outputs = quillon::testing::words(c.outputs);
    args.insert(args.end(), outputs.begin(), outputs.end());
    const RunResult result = quillon::testing::run_tool(dir, "quillon-video", args);
    EXPECT_EQ(result.exit_status, 1) << c.outputs;
    EXPECT_EQ(result.err, "quillon-video: error: " + std::string(c.error) + ": give each output its own name\n");
    EXPECT_EQ(dir.files(), before) << c.outputs;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"hard.csv", "link.svg", "old.y4m"})) << c.outputs;
  }
}

// Runs `argv` in `dir` with standard output on `stdout_fd` and SIGPIPE
// ignored (so that a closed pipe is the error EPIPE); its status and stderr.
RunResult run_with_stdout(const ScratchDir& dir, const std::vector<std::string>& argv, int stdout_fd) {
  int errors[2];
  if (::pipe(errors) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::dup2(stdout_fd, STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::close(errors[0]);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  RunResult result;
  char chunk[4096];
  for (ssize_t got; (got = ::read(errors[0], chunk, sizeof chunk)) > 0;) result.err.append(chunk, got);
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Each write that fails says why: a full disk (a small file system of the
// test's own) for a file and for standard output, a closed pipe for
// standard output.
TEST(OutputSafetyTest, AFailedWriteReportsTheErrorOfTheCallThatFailed) {
  const Writer writers[] = {
      {"quillon-pattern", "generate -q --model uniform --ber 0.5 --bytes 200000 -o OUT", ""},
      {"quillon-stream", "synth --seconds 60 -o OUT", ""},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(name_of(writer));
    ScratchDir dir;
    SmallFileSystem disk(dir, "disk", 64 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const RunResult full = run(dir, writer, "disk/out.bin");
    EXPECT_EQ(full.exit_status, 1);
    // The stream writer names the record it could not write.
    EXPECT_TRUE(full.err.starts_with(std::string(writer.program) + ": error: cannot write ")) << full.err;
    EXPECT_TRUE(full.err.ends_with("disk/out.bin: No space left on device\n")) << full.err;
    EXPECT_TRUE(fs::is_empty(disk.path())) << "the temporary file is left";

    std::vector<std::string> argv = {quillon::testing::program_path(writer.program)};
    const std::vector<std::string> args = command_line(writer, "-");
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string standard_output = std::string(writer.program) + ": error: cannot write ";
    const int file = ::open(disk.path_of("stdout.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    const RunResult full_stdout = run_with_stdout(dir, argv, file);
    ::close(file);
    EXPECT_EQ(full_stdout.exit_status, 1);
    EXPECT_TRUE(full_stdout.err.starts_with(standard_output)) << full_stdout.err;
    EXPECT_TRUE(full_stdout.err.ends_with(": No space left on device\n")) << full_stdout.err;

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    const RunResult closed = run_with_stdout(dir, argv, pipe_ends[1]);
    ::close(pipe_ends[1]);
    EXPECT_EQ(closed.exit_status, 1);
    EXPECT_TRUE(closed.err.starts_with(standard_output)) << closed.err;
    EXPECT_TRUE(closed.err.ends_with(": Broken pipe\n")) << closed.err;
  }
}

}  // namespace
}  // namespace quillon::tools
