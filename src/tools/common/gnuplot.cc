// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/gnuplot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/common/descriptor_io.h"

// Spawns the plotting program between two pipes, writes it the script, and copies its output to a
// stream. The order of closing matters: this process drops the child's ends after the spawn, or
// its own copy of the write end would keep the read loop from ever seeing the end. It closes the
// script pipe before reading, so that the child sees its input end.
extern char** environ;

namespace quillon::tools {

bool run_gnuplot(const std::string& gnuplot, const std::string& script, std::FILE* out,
                 std::string* error) {
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe to gnuplot: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe from gnuplot: ") + std::strerror(errno);
    ::close(to_child[0]);
    ::close(to_child[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies at 0 and 1 do not inherit O_CLOEXEC, so they survive the exec while the original
  // pipe ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  char* argv[] = {const_cast<char*>(gnuplot.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, gnuplot.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // posix_spawnp returns the error number itself, so the message uses `spawned` and not errno.
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    *error = "cannot run " + gnuplot + " for the plot: " + std::strerror(spawned);
    return false;
  }
  // gnuplot reads the whole script before it draws, so writing all of it
  // first and then reading cannot block both sides. A gnuplot that dies
  // early must not kill this process with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const bool sent = write_all(to_child[1], script);
  ::close(to_child[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  std::size_t svg_bytes = 0;
  char buffer[1 << 14];
  ssize_t got;
  while ((got = ::read(from_child[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    std::fwrite(buffer, 1, static_cast<std::size_t>(got), out);
    svg_bytes += static_cast<std::size_t>(got);
  }
  ::close(from_child[0]);
  int status = 0;
  // Waits even when sending failed, so that no zombie is left.
  wait_for_child(child, &status);
  // A clean exit is not enough: status 0 with no bytes drawn also fails, as does death by a
  // signal.
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || svg_bytes == 0) {
    *error = gnuplot + " failed to draw the plot";
    return false;
  }
  return true;
}

}  // namespace quillon::tools
