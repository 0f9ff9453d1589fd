// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end harness for every program of the project: runs the real binary
// (quillon, quillon-pattern, quillon-stream, quillon-sweep, ...) in a fresh
// temporary directory on fixture files that the test writes, with the
// standard input it is given, and captures its exit status, standard output,
// standard error and every file it leaves.
//
//   ScratchDir dir;
//   dir.write("params.txt", ParameterFile().text());
//   dir.write("pattern.bin", std::string(100, '\0'));
//   dir.write("input.rtp", rtp_stream({{40, 0}, {40, 20}}));
//   RunResult run = run_quillon(dir, {"params.txt"});
//   EXPECT_EQ(run.exit_status, 0);
//
//   RunResult info = run_tool(dir, "quillon-pattern", {"info", "-"}, {.standard_input = "\x01"});
//   RunningProgram sweep(dir, {program_path("quillon-sweep"), "run", ...});  // to signal it
//   ::kill(sweep.pid(), SIGTERM);
//   RunResult ended = sweep.wait();
//
// A program's standard output and error go to files beside (not inside) the
// scratch directory, so that the directory holds only what the program
// leaves. Every program of the build is in one folder: program_path(name).
#ifndef QUILLON_TESTS_SUPPORT_E2E_H_
#define QUILLON_TESTS_SUPPORT_E2E_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_file.h"

namespace quillon::testing {

// A fresh empty directory, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string path_of(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  // The file's bytes, or nothing when it does not exist.
  std::optional<std::string> read(const std::string& name) const;
  // Every regular file directly in the directory, by name.
  std::map<std::string, std::string> files() const;
  // Runs `body` with the directory as the current directory, and goes back.
  void run_inside(const std::function<void()>& body) const;

 private:
  std::string path_;
};

// Makes `name` in `dir` a device of the test's own that refuses every write as
// a full disk does (major 1, minor 7). Tests write there, never to a system
// device. False when this process may not make devices (only root may) or the
// file system does not open them: the caller skips.
bool make_full_device(const ScratchDir& dir, const std::string& name);

// The bytes of the file at `path` (any path, not only in a scratch
// directory), or nothing when there is no such file.
std::optional<std::string> read_path(const std::string& path);
// Writes the bytes as the whole of the file at `path`; throws std::runtime_error when it cannot.
void write_path(const std::string& path, const std::string& bytes);
// The lines of a text, without their line breaks.
std::vector<std::string> text_lines(const std::string& text);

struct RunResult {
  int exit_status = -1;  // 0..255 as the shell sees it (-1 from quillon reads 255);
                         // 128 + N when signal N ended the program
  int signal = 0;        // the signal that ended the program, or 0
  std::string out;       // standard output
  std::string err;       // standard error
};

// What a program is given besides its arguments.
struct RunOptions {
  std::string standard_input;    // the whole of its standard input
  double timeout_seconds = 120;  // then it is killed (signal SIGKILL in the result)
};

// A program started in a directory and not yet waited for, so that a test can
// signal it or run several at once. The destructor kills and reaps a program
// that was not waited for.
class RunningProgram {
 public:
  // `argv[0]` is the program: a path, or a name looked up on PATH. Throws
  // std::runtime_error if it cannot start.
  RunningProgram(const std::string& directory, const std::vector<std::string>& argv,
                 const RunOptions& options = {});
  RunningProgram(const ScratchDir& dir, const std::vector<std::string>& argv,
                 const RunOptions& options = {})
      : RunningProgram(dir.path(), argv, options) {}
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int pid() const { return pid_; }
  // Waits for the end (or the timeout) and collects what the program wrote.
  RunResult wait();

 private:
  std::string capture_;  // directory of its standard input, output and error
  int pid_ = -1;
  double timeout_seconds_;
  bool waited_ = false;
};

// The words of a command line written as one string: split at spaces, with
// '...' quoting a word that holds spaces (nothing else is special).
//   words("info 'my file.pat' --json") == {"info", "my file.pat", "--json"}
std::vector<std::string> words(const std::string& line);

// The path of the program `name` of this build ("quillon", "quillon-pattern", ...).
std::string program_path(const std::string& name);

// Runs any program with `argv` (argv[0], its path, included) in `dir`.
RunResult run_program(const ScratchDir& dir, const std::vector<std::string>& argv,
                      const RunOptions& options = {});
// Runs the program `name` of this build with `args` in `dir`.
RunResult run_tool(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& args,
                   const RunOptions& options = {});
// Runs quillon (the binary under test) with `args` in `dir`.
RunResult run_quillon(const ScratchDir& dir, const std::vector<std::string>& args);

// The settings of a parameter file, as the text written in each value place.
struct ParameterFile {
  std::string log_report = "log.txt";
  std::string statistics = "statistics.txt";
  std::string pattern = "pattern.bin";
  std::string start_position = "0";
  std::string input = "input.rtp";
  std::string output = "output.rtp";
  std::string system_type = "UMTS";
  std::string compressed_header = "3";
  std::string agent_header = "1";
  std::string bitrate = "64";
  std::string frame_size = "640";
  std::string link_header = "2";
  std::string acknowledged = "n";
  std::string fully_persistent = "n";
  std::optional<std::string> max_retransmissions = "3";  // nothing: line left out

  // The whole file, laid out as the formats spell it.
  std::string text() const;
  // The settings that a run reads from text().
  RunParameters read() const;
};

struct RecordSpec {
  std::int32_t size;
  std::int32_t timestamp_ms;
  std::string packet;  // empty: `size` deterministic bytes derived from the index
};

// One record: 4-byte LE size, 4-byte LE timestamp, packet bytes.
std::string rtp_record(std::int32_t size, std::int32_t timestamp, const std::string& packet);
// Records in order; packets left empty get `size` bytes (i * 7 + j) & 0xFF.
std::string rtp_stream(const std::vector<RecordSpec>& records);

// The lines of a log report `text` that begin with "<module>: ", in order,
// each with its line break.
std::string log_lines_of(const std::string& text, const std::string& module);

// The standard log report lines of the driver for the given file names.
std::string driver_log_lines(const std::string& parameter_path = "params.txt",
                             const std::string& log_report = "log.txt",
                             const std::string& statistics = "statistics.txt");

// The six lines of the usage text.
extern const char kUsage[];

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_E2E_H_
