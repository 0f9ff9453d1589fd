// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/quality_plot.h"

#include <algorithm>

namespace quillon::video {

namespace {

// A text as a single-quoted gnuplot string.
std::string quoted(const std::string& text) {
  // A quote inside the text is doubled, so it's becomes 'it''s'; line breaks become spaces to keep
  // the string on one line.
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
    // Taking the minimum turns an infinite PSNR into the cap, a number gnuplot can draw. The
    // columns are frame, Y, whole picture and lost packets, and the plot command below refers to
    // them by number.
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
  // Without losses the second axis has no defined points to scale itself by, so it gets a fixed
  // range.
  script += any_lost ? "set y2range [0:*]\n" : "set y2range [0:1]\n";
  // The value 1/0 is undefined to gnuplot, which skips the point, so frames without losses get no
  // red line.
  script += "set y2label 'lost packets'\nset y2tics\nset ytics nomirror\nset yrange [0:*]\n"
            "set grid\nset key outside bottom center horizontal\n"
            "plot $quality using 1:2 with lines lw 1.5 title 'PSNR Y', "
            "$quality using 1:3 with lines dt 2 title 'PSNR (whole picture)', "
            "$quality using 1:($4 > 0 ? $4 : 1/0) axes x1y2 with impulses lw 2 lc rgb 'red' "
            "title 'lost packets'\n";
  return script;
}

}  // namespace quillon::video
