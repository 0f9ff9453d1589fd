// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/run_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/common/descriptor_io.h"
#include "tools/sweep/execute/memory_file.h"
#include "tools/sweep/files/file_names.h"

namespace quillon::sweep {

namespace {

void append_word(std::string* message, const std::string& word) {
  const auto size = static_cast<std::uint32_t>(word.size());
  message->append(reinterpret_cast<const char*>(&size), sizeof size);
  message->append(word);
}

// Takes the next word of `message` from *at on; false when the message ends first.
bool take_word(const std::string& message, std::size_t* at, std::string* word) {
  std::uint32_t size = 0;
  if (message.size() - *at < sizeof size) return false;
  std::memcpy(&size, message.data() + *at, sizeof size);
  *at += sizeof size;
  if (message.size() - *at < size) return false;
  word->assign(message, *at, size);
  *at += size;
  return true;
}

// The flags of a run as the sweep sends it.
constexpr std::uint32_t kLogReportWanted = 1;
constexpr std::uint32_t kOutputStreamInMemory = 2;

// A run as the sweep sends it: the length of the rest, the number of argv
// words, its flags, then the directory, the standard output's name and the
// words, each with its length before it.
// `buffer` keeps what came in beyond the message; most runs come in with one
// recv.
bool receive_run(int fd, std::string* buffer, std::string* message, ChildSpec* child) {
  std::uint32_t size = 0;
  auto fill = [&](std::size_t wanted) {
    while (buffer->size() < wanted) {
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer->append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  };
  if (!fill(sizeof size)) return false;
  std::memcpy(&size, buffer->data(), sizeof size);
  if (!fill(sizeof size + size)) return false;
  message->assign(*buffer, sizeof size, size);
  buffer->erase(0, sizeof size + size);
  std::size_t at = 0;
  std::uint32_t words = 0;
  std::uint32_t flags = 0;
  if (size < sizeof words + sizeof flags) return false;
  std::memcpy(&words, message->data(), sizeof words);
  std::memcpy(&flags, message->data() + sizeof words, sizeof flags);
  at += sizeof words + sizeof flags;
  if (words > size) return false;
  child->log_report_wanted = (flags & kLogReportWanted) != 0;
  child->output_stream_in_memory = (flags & kOutputStreamInMemory) != 0;
  child->argv.resize(words);
  if (!take_word(*message, &at, &child->directory) || !take_word(*message, &at, &child->stdout_path)) return false;
  for (auto& word : child->argv) {
    if (!take_word(*message, &at, &word)) return false;
  }
  // Standard error stays the buffer that the sweep keeps for the run.
  child->stderr_path.clear();
  child->in_process = true;
  return true;
}

// The worker's life: runs until the sweep closes its end. Its standard error
// is `errors_fd`, a file in memory that the sweep reads after each run; the
// runs that ask for it write their output stream to `output_fd`, and say what
// they left out in `shared` (the sweep has emptied both before the run).
[[noreturn]] void serve_runs(int in, int out, int errors_fd, int output_fd, UnkeptOutputs* shared) {
  const int sweep_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  move_descriptor(errors_fd, STDERR_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) move_descriptor(null, STDIN_FILENO);
  // The runs' buffers stay with the worker for the next run instead of going
  // back to the system and faulting in again.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::string buffer;
  std::string message;
  ChildSpec child;
  while (receive_run(in, &buffer, &message, &child)) {
    int exit_status = 127;
    // A write error of an earlier run's output must not stick to this one's.
    std::clearerr(stdout);
    std::clearerr(stderr);
    if (set_up_child_files(child, sweep_stderr >= 0 ? sweep_stderr : STDERR_FILENO)) {
      shared->log_report_wanted = child.log_report_wanted;
      shared->output_stream_fd = child.output_stream_in_memory ? output_fd : -1;
      exit_status = run_simulation_in_this_process(argv_of(child), shared);
    }
    std::fflush(nullptr);
    const int wait_status = exit_status << 8;  // what waitpid reports for an exit with this status
    if (!tools::write_all(out, reinterpret_cast<const char*>(&wait_status), sizeof wait_status)) break;
  }
  ::_exit(0);
}

}  // namespace

RunWorker::~RunWorker() {
  close();
  if (shared_ != nullptr) ::munmap(shared_, sizeof *shared_);
}

bool RunWorker::make_unkept_outputs() {
  if (shared_ == nullptr) {
    void* page = ::mmap(nullptr, sizeof *shared_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return false;
    shared_ = new (page) UnkeptOutputs;
  }
  std::string error;
  // The sweep reads the runs' streams by a name, as it reads any stream file.
  if (!output_.is_open()) output_usable_ = output_.create(&error) && output_.readable_by_path();
  return true;
}

bool RunWorker::start(const sigset_t& child_mask, const std::vector<int>& sweep_fds, std::string* error) {
  if (!make_unkept_outputs()) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    return false;
  }
  if (!errors_.create(error)) {
    *error = "cannot start a process: " + *error;
    return false;
  }
  // Two pipes, the runs one way and the answers the other: a pipe costs a
  // good deal less per message than a socket.
  int runs[2];
  int answers[2];
  if (::pipe2(runs, O_CLOEXEC) != 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    close();
    return false;
  }
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    for (const int end : runs) ::close(end);
    close();
    return false;
  }
  // Whatever the sweep has buffered must not be written a second time by the worker.
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    for (const int end : {runs[0], runs[1], answers[0], answers[1]}) ::close(end);
    close();
    return false;
  }
  if (pid == 0) {
    // The worker: this process has one thread, so everything here is safe.
    end_with_parent(parent);
    reset_caught_signals();
    ::sigprocmask(SIG_SETMASK, &child_mask, nullptr);
    ::close(runs[1]);
    ::close(answers[0]);
    for (const int fd : sweep_fds) ::close(fd);
    serve_runs(runs[0], answers[1], errors_.fd(), output_usable_ ? output_.fd() : -1, shared_);
  }
  ::close(runs[0]);
  ::close(answers[1]);
  pid_ = pid;
  fd_ = answers[0];
  runs_fd_ = runs[1];
  return true;
}

bool RunWorker::send(const ChildSpec& child) {
  // The last run's stream, and what it left out, are not this run's.
  bool output_in_memory = child.output_stream_in_memory && output_usable_;
  if (output_in_memory && output_written_) output_in_memory = output_.clear();
  if (output_in_memory) output_written_ = true;
  shared_->log_report_left_out = shared_->output_stream_diverted = false;
  std::string message(sizeof(std::uint32_t), '\0');
  const auto words = static_cast<std::uint32_t>(child.argv.size());
  const std::uint32_t flags =
      (child.log_report_wanted ? kLogReportWanted : 0) | (output_in_memory ? kOutputStreamInMemory : 0);
  message.append(reinterpret_cast<const char*>(&words), sizeof words);
  message.append(reinterpret_cast<const char*>(&flags), sizeof flags);
  for (const auto* word : {&child.directory, &child.stdout_path}) append_word(&message, *word);
  for (const auto& word : child.argv) append_word(&message, word);
  const auto size = static_cast<std::uint32_t>(message.size() - sizeof(std::uint32_t));
  std::memcpy(message.data(), &size, sizeof size);
  // A write to a worker that is gone fails with EPIPE: the pool catches SIGPIPE.
  return tools::write_all(runs_fd_, message);
}

void RunWorker::add_unkept_outputs(RunOutcome* outcome) const {
  outcome->in_worker = true;
  outcome->log_report_left_out = shared_->log_report_left_out;
  if (shared_->output_stream_diverted) outcome->output_stream_fd = output_.fd();
}

bool RunWorker::receive(int* wait_status) {
  return tools::read_exactly(fd_, reinterpret_cast<char*>(wait_status), sizeof *wait_status);
}

bool RunWorker::keep_errors(const std::string& path, std::string* error) {
  std::string text;
  if (!errors_.read(&text) || text.empty()) return true;
  errors_.clear();
  return write_small_file(path, text, error);
}

std::vector<int> RunWorker::sweep_ends() const {
  std::vector<int> ends;
  for (const int fd : {fd_, runs_fd_, errors_.fd(), output_.fd()}) {
    if (fd >= 0) ends.push_back(fd);
  }
  return ends;
}

void RunWorker::close() {
  for (int* fd : {&fd_, &runs_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  errors_.close();
}

}  // namespace quillon::sweep
