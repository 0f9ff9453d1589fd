// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/progress_line.h"

#include <cmath>

namespace quillon::sweep {

namespace {
// Turns counts of runs into a line of text and limits how often it is written. update() drops
// calls that come too soon, draw() writes the line and records its time and counts, and finish()
// uses that record so as not to repeat the last plain line.
constexpr auto kTerminalRedraw = std::chrono::milliseconds(100);
constexpr auto kPlainLineInterval = std::chrono::seconds(30);
}  // namespace

std::string clock_text(double seconds) {
  // Rounded before it is split, so 59.6 gives 1:00 and not 0:60; a negative or NaN time gives
  // 0:00.
  const long long total = seconds > 0 ? static_cast<long long>(std::llround(seconds)) : 0;
  char text[48];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string progress_text(int done, int total, int failed, int conditions_done, int conditions, int done_before,
                          double elapsed_seconds) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " runs done, " + std::to_string(failed) +
                     " failed, " +
                     (conditions > 0 ? std::to_string(conditions_done) + "/" + std::to_string(conditions) +
                                           " conditions done, "
                                     : "") +
                     clock_text(elapsed_seconds) + " elapsed";
  if (done > done_before && done < total) {
    // The check above keeps the divisor positive. With 30 of 40 done, 20 of them before, 5 seconds
    // make 0.5 a run, so 5 are left.
    const double left = elapsed_seconds / (done - done_before) * (total - done);
    text += ", about " + clock_text(left) + " left";
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, bool terminal, int total, int conditions,
                           int done_before)
    : stream_(stream),
      enabled_(enabled),
      terminal_(terminal),
      total_(total),
      conditions_(conditions),
      done_before_(done_before),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void ProgressLine::update(int done, int failed, int conditions_done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    // The flag lets the first draw through even within 100 ms of construction, where last_draw_
    // starts.
    if (drawn_on_terminal_ && now - last_draw_ < kTerminalRedraw) return;
  } else {
    // Rounds down: of 40 runs, 7 done give tenth 1 and 8 give 2. The long long product cannot
    // overflow int.
    const int tenth = total_ > 0 ? static_cast<int>(10LL * done / total_) : 10;
    if (tenth == last_tenth_ && now - last_draw_ < kPlainLineInterval) return;
    last_tenth_ = tenth;
  }
  draw(done, failed, conditions_done);
}

void ProgressLine::finish(int done, int failed, int conditions_done) {
  if (!enabled_) return;
  // A terminal is always redrawn, since update() may have skipped the latest counts.
  if (terminal_ || done != drawn_done_ || failed != drawn_failed_) draw(done, failed, conditions_done);
  if (terminal_) std::fputc('\n', stream_);
  std::fflush(stream_);
}

void ProgressLine::draw(int done, int failed, int conditions_done) {
  last_draw_ = std::chrono::steady_clock::now();
  drawn_done_ = done;
  drawn_failed_ = failed;
  const double elapsed = std::chrono::duration<double>(last_draw_ - start_).count();
  const std::string text = "quillon-sweep: " + progress_text(done, total_, failed, conditions_done, conditions_, done_before_, elapsed);
  if (terminal_) {
    // The return goes back to the line's start, and the escape sequence erases what a longer
    // earlier text left behind.
    std::fprintf(stream_, "\r%s\033[K", text.c_str());
    drawn_on_terminal_ = true;
  } else {
    std::fprintf(stream_, "%s\n", text.c_str());
  }
  std::fflush(stream_);
}

}  // namespace quillon::sweep
