/*
 * Runs a program as a child process and hands back how it ended and what it printed, with scratch
 * directories and small file functions for the tests around it. Constructing a Process forks the
 * child and points its stdout and stderr at files in a TempDir of its own; wait() polls until the
 * child ends, then reads those files back. Because output goes to files and not pipes, a child
 * that prints a lot never blocks on an unread pipe.
 */
#include "tools/sweep/test_harness.h"

#include "support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillon::sweep::testing {

const std::string kParameterFile = [] {
  quillon::testing::ParameterFile parameters;
  parameters.max_retransmissions.reset();  // unacknowledged mode needs no maximum
  return parameters.text();
}();

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The pattern must be a writable string, since mkdtemp replaces
  // the X characters in place.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon-sweep-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content, bool executable) {
  {
    // The inner scope closes the stream before the function returns; on Linux, executing a file
    // still open for writing fails with ETXTBSY.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  if (executable) ::chmod(path.c_str(), 0755);
}

std::string read_file_or_empty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Process::Process(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> words;
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const std::string out = capture_ / "stdout";
  const std::string err = capture_ / "stderr";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // _exit skips the exit handlers and stdio buffers the child inherited, which would otherwise
    // run or flush twice.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::dup2(in_fd, STDIN_FILENO);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
}

Process::~Process() {
  // Reaps a child nobody waited for, so no zombie stays. After wait() the pid may belong to
  // another process and must not be signalled.
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

ProcessResult Process::wait(double timeout_seconds) {
  ProcessResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // The loop goes on after the kill, so a later waitpid reaps the child and the result shows
    // signal SIGKILL with exit_code still -1.
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  waited_ = true;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_file_or_empty(capture_ / "stdout");
  result.err = read_file_or_empty(capture_ / "stderr");
  return result;
}

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& directory) {
  Process process(argv, directory);
  return process.wait();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace quillon::sweep::testing
