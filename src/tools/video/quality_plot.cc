// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/quality_plot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/common/descriptor_io.h"

extern char** environ;

namespace quillon::video {

namespace {

// A text as a single-quoted gnuplot string.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) {
    if (c == '\'') result += '\'';
    result += c == '\n' || c == '\r' ? ' ' : c;
  }
  return result + "'";
}

}  // namespace

std::string quality_plot_script(const std::vector<FrameQuality>& frames, const std::string& title) {
  std::string script = "$quality << EOD\n";
  char line[160];
  bool any_lost = false;
  for (const FrameQuality& frame : frames) {
    any_lost = any_lost || frame.packets_lost > 0;
    std::snprintf(line, sizeof line, "%lld %.6f %.6f %d\n", static_cast<long long>(frame.frame),
                  std::min(frame.quality.psnr_db[0], kPsnrCapDb),
                  std::min(frame.quality.psnr_all_db, kPsnrCapDb), frame.packets_lost);
    script += line;
  }
  script += "EOD\n";
  script += "set terminal svg size 900,480 dynamic noenhanced background rgb \"white\"\n";
  script += "set title " + quoted(title) + "\n";
  std::snprintf(line, sizeof line,
                "set xlabel 'frame'\nset ylabel 'PSNR (dB, infinite drawn at %.0f)'\n", kPsnrCapDb);
  script += line;
  script += any_lost ? "set y2range [0:*]\n" : "set y2range [0:1]\n";
  script += "set y2label 'lost packets'\nset y2tics\nset ytics nomirror\nset yrange [0:*]\n"
            "set grid\nset key outside bottom center horizontal\n"
            "plot $quality using 1:2 with lines lw 1.5 title 'PSNR Y', "
            "$quality using 1:3 with lines dt 2 title 'PSNR (whole picture)', "
            "$quality using 1:($4 > 0 ? $4 : 1/0) axes x1y2 with impulses lw 2 lc rgb 'red' "
            "title 'lost packets'\n";
  return script;
}

bool render_plot(const std::string& gnuplot, const std::string& script, std::FILE* out,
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
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  char* argv[] = {const_cast<char*>(gnuplot.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, gnuplot.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    *error = "cannot run " + gnuplot + " for the plot: " + std::strerror(spawned);
    return false;
  }
  // gnuplot reads the whole script before it draws, so writing all of it
  // first and then reading cannot block both sides. A gnuplot that dies
  // early must not kill this process with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const bool sent = tools::write_all(to_child[1], script);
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
  tools::wait_for_child(child, &status);
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || svg_bytes == 0) {
    *error = gnuplot + " failed to draw the plot";
    return false;
  }
  return true;
}

}  // namespace quillon::video
