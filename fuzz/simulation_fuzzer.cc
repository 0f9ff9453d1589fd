// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes a whole simulation run: the parameter file, the bit-error pattern, the
// input RTP stream and the options after the parameter file's name all come
// from the input, split at kPartSeparator lines in that order.
//
// Each input runs in a forked child in a scratch directory, forked from a
// small server process (see serve_runs), so that a crash or a hang of the run
// is caught without losing the fuzzer. Every run returns from run_simulation,
// whether it completed or ended with a fatal error; the child then checks for
// leaks (everything of the run has been released by then) and hands its
// coverage counters back to the fuzzer through shared memory before it ends.
// A run must end with status 0 or 255 (the simulator's -1); anything else (a
// sanitizer report, a leak, a signal, a run that outlives its time) aborts the
// fuzzer with the child's stderr.
//
// Bounds that belong to this target, not to the simulator: a run stops after
// kFrameLimit frames as a fatal error would stop it (so a far-future
// timestamp or an endless ARQ costs at most that), and file names cannot
// leave the scratch directory.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.h"
#include "fuzz_files.h"
#include "loss_generator/loss_generator.h"
#include "main/simulation.h"

namespace {

constexpr std::string_view kPartSeparator = "\n#quillon-fuzz#\n";
constexpr std::uint64_t kFrameLimit = 20000;
constexpr int kChildSeconds = 10;  // far beyond any bounded run; the fuzzer's -timeout is tighter

// Shared with every child: a flag that the child published its counters, then
// the counters.
struct SharedCoverage {
  std::uint8_t* block = nullptr;
  std::uint8_t* counters_start = nullptr;  // the fuzzer's 8-bit counters of this program
  std::size_t counters = 0;
};
SharedCoverage shared;
bool in_child = false;
std::uint64_t frames_in_child = 0;

void publish_coverage() {
  if (shared.block == nullptr) return;
  std::memcpy(shared.block + 1, shared.counters_start, shared.counters);
  shared.block[0] = 1;
}

// Ends the child without the fuzzer's own exit handler, which would report
// any exit of the code under test as a failure.
[[noreturn]] void end_child(int status) {
  std::fflush(nullptr);
  publish_coverage();
  ::_exit(status & 0xFF);
}

// A run has released everything once run_simulation has returned: whatever
// is still allocated and unreachable is a leak of the run, and ends the child
// with the leak checker's report and status.
void check_for_leaks() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  __lsan_do_leak_check();
#endif
#endif
}

// '/' is kept only inside the labels that carry one, so no file name read
// from the parameter file can be absolute or climb out with "..": a kept '/'
// always follows a letter and is followed by a fixed word.
std::string confine_parameter_text(std::string text) {
  static const std::string_view kLabelsWithSlash[] = {"3GPP/3GPP2", "kbit/s", "y/n", "RTP/UDP/IP",
                                                      "RTP/IP"};
  std::vector<bool> keep(text.size(), false);
  for (std::string_view label : kLabelsWithSlash) {
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
      for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '/') keep[at + i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && !keep[i]) text[i] = '_';
  }
  return text;
}

std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (parts.size() < 3) {
    const std::size_t end = all.find(kPartSeparator, begin);
    if (end == std::string_view::npos) break;
    parts.emplace_back(all.substr(begin, end - begin));
    begin = end + kPartSeparator.size();
  }
  parts.emplace_back(all.substr(begin));
  parts.resize(4);
  return parts;
}

std::vector<std::string> option_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word && words.size() < 16;) {
    for (char& c : word) {
      if (c == '/') c = '_';
    }
    words.push_back(word);
  }
  return words;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) quillon::fuzz::check_failed("cannot write a run file");
}

// The options of the next run, one word a line, beside the run directory.
std::vector<std::string> read_option_words(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  for (std::string word; std::getline(in, word);) words.push_back(word);
  return words;
}

[[noreturn]] void run_child(const std::string& scratch) {
  in_child = true;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::signal(SIGALRM, SIG_DFL);
  ::alarm(kChildSeconds);
  // Count only this run's coverage.
  if (shared.block != nullptr) std::memset(shared.counters_start, 0, shared.counters);
  const std::vector<std::string> args = read_option_words(scratch + "/options.txt");
  const int null_fd = ::open("/dev/null", O_RDWR);
  const int err_fd = ::open((scratch + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (null_fd < 0 || err_fd < 0 || ::chdir((scratch + "/run").c_str()) != 0) end_child(98);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(err_fd, 2);

  std::vector<const char*> argv{"quillon", "params.txt"};
  for (const std::string& word : args) argv.push_back(word.c_str());
  const int status = quillon::run_simulation(static_cast<int>(argv.size()), argv.data());
  check_for_leaks();
  end_child(status);
}

// Forking the fuzzer itself costs several milliseconds (page tables of its
// corpus and sanitizer state), so runs are forked from a small server process
// made before the fuzzer allocates anything: one byte on `requests` starts a
// run, its wait status comes back on `replies`.
[[noreturn]] void serve_runs(const std::string& scratch, int requests, int replies) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    char request;
    ssize_t n;
    while ((n = ::read(requests, &request, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) ::_exit(0);
    const pid_t child = ::fork();
    if (child < 0) ::_exit(97);
    if (child == 0) {
      ::close(requests);
      ::close(replies);
      run_child(scratch);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (::write(replies, &status, sizeof status) != sizeof status) ::_exit(0);
  }
}

int request_fd = -1;
int reply_fd = -1;

// Runs the files now in the run directory and returns the wait status. The
// fuzzer's timeout alarm interrupts the wait every second.
int run_in_server() {
  const char request = 1;
  int status = 0;
  ssize_t n;
  while ((n = ::write(request_fd, &request, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1) quillon::fuzz::check_failed("the run server has gone");
  while ((n = ::read(reply_fd, &status, sizeof status)) < 0 && errno == EINTR) {
  }
  if (n != sizeof status) quillon::fuzz::check_failed("the run server has gone");
  return status;
}

}  // namespace

// Counts the frames of a run in the child and, once it has had its share,
// ends the run the way a fatal error does, so that it returns from
// run_simulation (the linker routes the driver's calls here).
extern "C" bool __real__ZN7quillon13LossGenerator12apply_errorsEi(quillon::LossGenerator* self,
                                                                   std::int32_t frame_bits);
extern "C" bool __wrap__ZN7quillon13LossGenerator12apply_errorsEi(quillon::LossGenerator* self,
                                                                   std::int32_t frame_bits) {
  if (in_child && ++frames_in_child > kFrameLimit) throw quillon::RunFailure{};
  return __real__ZN7quillon13LossGenerator12apply_errorsEi(self, frame_bits);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const quillon::fuzz::MemoryRange counters = quillon::fuzz::coverage_counters();
  if (counters.size > 0) {
    shared.counters_start = counters.start;
    shared.counters = counters.size;
    void* block = ::mmap(nullptr, shared.counters + 1, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) quillon::fuzz::check_failed("mmap of the shared counters");
    shared.block = static_cast<std::uint8_t*>(block);
  }
  const std::string& scratch = quillon::fuzz::scratch_directory();
  ::mkdir((scratch + "/run").c_str(), 0700);
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) quillon::fuzz::check_failed("pipe");
  std::fflush(nullptr);
  const pid_t server = ::fork();
  if (server < 0) quillon::fuzz::check_failed("fork of the run server");
  if (server == 0) {
    ::close(to_server[1]);
    ::close(from_server[0]);
    serve_runs(scratch, to_server[0], from_server[1]);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  request_fd = to_server[1];
  reply_fd = from_server[0];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = split_parts(data, size);
  const std::string& scratch = quillon::fuzz::scratch_directory();
  const std::string run_directory = scratch + "/run";
  const std::string stderr_path = scratch + "/stderr.txt";
  quillon::fuzz::empty_directory(run_directory);
  write_file(run_directory + "/params.txt", confine_parameter_text(parts[0]));
  write_file(run_directory + "/pattern.bin", parts[1]);
  write_file(run_directory + "/input.rtp", parts[2]);
  std::string options;
  for (const std::string& word : option_words(parts[3])) options += word + "\n";
  write_file(scratch + "/options.txt", options);

  if (shared.block != nullptr) shared.block[0] = 0;
  const int status = run_in_server();
  if (shared.block != nullptr && shared.block[0] == 1) {
    for (std::size_t i = 0; i < shared.counters; ++i) {
      const unsigned sum = unsigned{shared.counters_start[i]} + shared.block[1 + i];
      shared.counters_start[i] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
    }
  }
  const bool normal_end =
      WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 255);
  if (!normal_end) {
    std::ifstream captured(stderr_path);
    std::cerr << captured.rdbuf() << std::flush;
    if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "simulation run ended by signal %d\n", WTERMSIG(status));
    } else {
      std::fprintf(stderr, "simulation run ended with status %d\n", WEXITSTATUS(status));
    }
    std::abort();
  }
  return 0;
}
