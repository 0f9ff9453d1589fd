// Helpers for the tests of quillon-sweep: a temporary directory that removes
// itself, small file verbs, and running a program with its output captured.
#ifndef QUILLON_TOOLS_SWEEP_TEST_HARNESS_H_
#define QUILLON_TOOLS_SWEEP_TEST_HARNESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillon::sweep::testing {

// A parameter file in unacknowledged mode naming log.txt, statistics.txt,
// pattern.bin, input.rtp and output.rtp, with start position 0.
extern const std::string kParameterFile;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content, bool executable = false);
std::string read_file_or_empty(const std::string& path);
bool file_exists(const std::string& path);

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A program started in `directory`, its output going to files of its own.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& directory);
  ~Process();
  pid_t pid() const { return pid_; }
  // Waits for the end; kills the process after `timeout_seconds`.
  ProcessResult wait(double timeout_seconds = 120);

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& directory);

// Lines of a file, without their line breaks.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace quillon::sweep::testing

#endif  // QUILLON_TOOLS_SWEEP_TEST_HARNESS_H_
