/*
 * Starts a program in a given directory with its output sent to two files, and can wait for it to
 * end. start_child forks: the parent gets the process id or -1, while the child never returns,
 * ending in execv or in fail_in_child with status 127. run_child passes on the current signal
 * mask, waits and turns the wait status into an outcome.
 */
#include "tools/sweep/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::sweep {

namespace {

// Writes the whole text to fd, as far as it goes; used only in the child.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void fail_in_child(const std::string& what) {
  write_all(STDERR_FILENO, "quillon-sweep: " + what + ": " + std::strerror(errno) + "\n");
  ::_exit(127);
}

int open_output(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

pid_t start_child(const ChildSpec& child, const sigset_t& child_mask, std::string* error) {
  std::vector<char*> argv;
  // These pointers borrow the strings of child, and execv needs the null entry at the end.
  for (const auto& word : child.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    return -1;
  }
  if (pid > 0) return pid;

  // The child: this process has one thread, so everything here is safe.
  ::sigprocmask(SIG_SETMASK, &child_mask, nullptr);
  // The directory is entered first, so relative output paths resolve inside it.
  if (::chdir(child.directory.c_str()) != 0) fail_in_child("cannot enter " + child.directory);
  // Standard error is redirected before standard output is opened, so later failures are written
  // to this file. The copies dup2 makes lack the close-on-exec flag and survive execv.
  const int err = open_output(child.stderr_path);
  if (err < 0) fail_in_child("cannot create " + child.stderr_path);
  ::dup2(err, STDERR_FILENO);
  const int out = open_output(child.stdout_path);
  if (out < 0) fail_in_child("cannot create " + child.stdout_path);
  ::dup2(out, STDOUT_FILENO);
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, STDIN_FILENO);
  ::execv(argv[0], argv.data());
  fail_in_child("cannot run " + child.argv[0]);
}

RunOutcome run_child(const ChildSpec& child, std::string* error) {
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  const pid_t pid = start_child(child, mask, error);
  if (pid < 0) return {};
  int status = 0;
  // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("cannot wait for ") + child.argv[0] + ": " + std::strerror(errno);
      return {};
    }
  }
  return outcome_from_wait_status(status);
}

}  // namespace quillon::sweep
