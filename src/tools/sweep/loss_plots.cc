/*
 * Turns the packet loss rates of the runs into gnuplot data and scripts and, when gnuplot is
 * found, into SVG files. make_loss_plots groups the values by pattern, builds the texts in memory,
 * writes the four files, and only then looks for the program and renders. The scripts name their
 * data files without a directory, so they have to be run from the sweep directory, as render does.
 */
#include "tools/sweep/loss_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unistd.h>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/child_process.h"
#include "tools/sweep/file_names.h"

namespace quillon::sweep {

namespace {

// With noenhanced, an underscore or caret in a pattern's name is drawn as it stands instead of as
// a subscript or superscript.
constexpr const char* kTerminal = "set terminal svg size 900,560 dynamic noenhanced background rgb \"white\"\n";

// Seventeen significant digits are enough for any finite double to be read back as the same value.
std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A text as a single-quoted gnuplot string.
std::string gnuplot_string(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Inside single quotes gnuplot reads a doubled quote as one and leaves backslashes alone.
    if (c == '\'') quoted += '\'';
    // A line break would end the plot command in the middle of the string.
    if (c == '\n' || c == '\r') c = ' ';
    quoted += c;
  }
  return quoted + "'";
}

bool write_text_file(const std::string& path, const std::string& text, std::string* error) {
  tools::AtomicOutputFile file;
  if (!file.open(path, error)) return false;
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(error);
}

// Runs gnuplot on one script in the sweep directory and moves its SVG into place.
bool render(const std::string& directory, const std::string& gnuplot, const std::string& script,
            const std::string& svg, std::string* error) {
  // gnuplot draws into a temporary name, so a failed run leaves an earlier SVG untouched. The
  // child works inside the directory and gets bare names; this process has to prefix them.
  const std::string temporary = svg + ".tmp";
  const std::string errors = "gnuplot-errors.txt";
  // The -e text runs before the script, so outfile is already set when the script tests for it.
  ChildSpec child{{gnuplot, "-e", "outfile='" + temporary + "'", script}, directory, "/dev/null", errors};
  const RunOutcome outcome = run_child(child, error);
  std::string error_text;
  read_file(directory + "/" + errors, &error_text);
  if (!outcome.succeeded()) {
    std::remove((directory + "/" + temporary).c_str());
    // A message already set by run_child is kept; otherwise it is made from the outcome and
    // gnuplot's own last error line.
    if (error->empty()) {
      const std::string line = last_error_line(error_text);
      *error = "gnuplot " + script + ": " + outcome.describe() + (line.empty() ? "" : ": " + line);
    }
    return false;
  }
  // Warnings from a successful run stay in the file for the user; an empty file is removed.
  if (error_text.empty()) std::remove((directory + "/" + errors).c_str());
  // The rename also catches a gnuplot that ended well but wrote no output.
  if (std::rename((directory + "/" + temporary).c_str(), (directory + "/" + svg).c_str()) != 0) {
    *error = "gnuplot " + script + " made no " + svg;
    return false;
  }
  return true;
}

}  // namespace

std::vector<HistogramBin> histogram_bins(const std::vector<double>& values) {
  const double low = *std::min_element(values.begin(), values.end());
  const double high = *std::max_element(values.begin(), values.end());
  // Equal values would give a width of zero to divide by. The one bin reaches 5 % to each side,
  // 0.19 to 0.21 for 0.2, and the floor of 1e-6 keeps it open around zero.
  if (low == high) {
    const double half = std::max(std::fabs(low) * 0.05, 1e-6);
    return {HistogramBin{low - half, low + half, static_cast<int>(values.size())}};
  }
  // For 100 values log2 is about 6.64, which rounds up to 7 and gives 8 bins.
  const int count =
      std::min(50, static_cast<int>(std::ceil(std::log2(static_cast<double>(values.size())))) + 1);
  const double width = (high - low) / count;
  std::vector<HistogramBin> bins(count);
  for (int i = 0; i < count; ++i) {
    bins[i].low = low + width * i;
    // The last edge is the maximum itself, not a sum that rounding may have moved.
    bins[i].high = i + 1 == count ? high : low + width * (i + 1);
  }
  for (double v : values) {
    int index = static_cast<int>((v - low) / width);
    // The maximum falls one past the end: for 0, 1, 2, 3 there are three bins of width 1, and 3
    // gives index 3, which is put into bin 2.
    index = std::clamp(index, 0, count - 1);
    ++bins[index].runs;
  }
  return bins;
}

std::string find_program(const std::string& program) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  // The comparison includes the size so that an empty entry after a trailing ':' is still seen; an
  // empty entry means the current directory.
  while (begin <= directories.size()) {
    std::size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(begin, end - begin);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

bool make_loss_plots(const std::string& sweep_directory, const std::vector<RunResult>& results,
                     const std::string& gnuplot, std::string* note, std::string* error) {
  const int loss = figure_index("packet_loss_rate");
  // Points per pattern, patterns in the order of their first run.
  std::vector<std::string> patterns;
  std::map<std::string, std::vector<std::pair<std::int32_t, double>>> points;
  std::vector<double> values;
  for (const auto& result : results) {
    if (!result.succeeded || std::isnan(result.figures[loss]->value)) continue;
    const double value = result.figures[loss]->value;
    // Must come before the next line, whose operator[] creates the entry; this way each pattern is
    // listed once.
    if (points.find(result.run.pattern) == points.end()) patterns.push_back(result.run.pattern);
    points[result.run.pattern].push_back({result.run.start_position, value});
    values.push_back(value);
  }
  if (values.empty()) {
    *note = "no run has a packet loss rate, so there is nothing to plot";
    return true;
  }
  const FigureSummary summary = summarise(values);

  std::string data;
  double x_min = 0;
  double x_max = 0;
  bool first = true;
  for (const auto& pattern : patterns) {
    auto& series = points[pattern];
    // Orders by start position, then by value, so the line runs from left to right and the file
    // does not depend on the order of the results.
    std::sort(series.begin(), series.end());
    // With the line break that ends the previous series this makes two blank lines, which is how
    // gnuplot separates the data sets that "index" counts.
    if (!data.empty()) data += "\n\n";
    data += "# " + pattern + "\n";
    for (const auto& [start, value] : series) {
      data += std::to_string(start) + "\t" + exact(value) + "\n";
      if (first || start < x_min) x_min = start;
      if (first || start > x_max) x_max = start;
      first = false;
    }
  }
  // gnuplot needs a range with some width: a single start position of 40 gives 39 to 41.
  if (x_min == x_max) {
    x_min -= 1;
    x_max += 1;
  }

  std::string script =
      "# Packet loss rate against the start position in the pattern, one line per\n"
      "# pattern, with the mean over the runs and its 95 % confidence interval.\n"
      "# Render with: gnuplot loss.gp\n"
      "if (!exists(\"outfile\")) outfile = \"loss.svg\"\n";
  script += kTerminal;
  script +=
      "set output outfile\n"
      "set title \"Packet loss rate by start position\"\n"
      "set xlabel \"start position in the pattern (bytes)\"\n"
      "set ylabel \"packet loss rate\"\n"
      "set key below\n"
      "set grid\n";
  script += "set xrange [" + exact(x_min) + ":" + exact(x_max) + "]\n";
  script += "plot \\\n";
  // An interval that is nan is left out. The band comes first in the plot command so that the
  // lines are drawn over it.
  if (!std::isnan(summary.ci95_low)) {
    // '+' is gnuplot's built-in source of x values sampled across the x range, so the band spans
    // the whole plot.
    script += "  '+' using 1:(" + exact(summary.ci95_low) + "):(" + exact(summary.ci95_high) +
              ") with filledcurves fillcolor rgb \"#cce0ff\" fillstyle solid 1.0 noborder"
              " title \"95% confidence interval of the mean\", \\\n";
  }
  script += "  " + exact(summary.mean) + " with lines linewidth 2 linecolor rgb \"#1f4e99\" title \"mean\"";
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The index matches the data file because both loops follow the order of patterns.
    script += ", \\\n  'loss.dat' index " + std::to_string(i) + " using 1:2 with linespoints title " +
              gnuplot_string(base_name(patterns[i]));
  }
  script += "\n";

  std::string histogram_data = "# low\thigh\truns\n";
  // The filter and the early return above ensure that values is not empty and holds no nan, as
  // histogram_bins requires.
  for (const auto& bin : histogram_bins(values)) {
    histogram_data += exact(bin.low) + "\t" + exact(bin.high) + "\t" + std::to_string(bin.runs) + "\n";
  }
  std::string histogram_script =
      "# How the packet loss rates of the runs spread.\n"
      "# Render with: gnuplot loss-histogram.gp\n"
      "if (!exists(\"outfile\")) outfile = \"loss-histogram.svg\"\n";
  histogram_script += kTerminal;
  histogram_script +=
      "set output outfile\n"
      "set title \"Packet loss rate over the runs\"\n"
      "set xlabel \"packet loss rate\"\n"
      "set ylabel \"runs\"\n"
      "set yrange [0:*]\n"
      "set grid\n"
      "set style fill solid 0.7 border -1\n"
      "plot 'loss-histogram.dat' using (($1+$2)/2):3:($2-$1) with boxes linecolor rgb \"#1f4e99\" notitle\n";

  // Written before gnuplot is looked for, so the commands in the note below have their files.
  if (!write_text_file(sweep_directory + "/loss.dat", data, error) ||
      !write_text_file(sweep_directory + "/loss.gp", script, error) ||
      !write_text_file(sweep_directory + "/loss-histogram.dat", histogram_data, error) ||
      !write_text_file(sweep_directory + "/loss-histogram.gp", histogram_script, error)) {
    return false;
  }
  const std::string program = find_program(gnuplot);
  if (program.empty()) {
    *note = "gnuplot not found (Debian package gnuplot-nox); to draw the plots run: cd " +
            shell_quote(sweep_directory) + " && gnuplot loss.gp && gnuplot loss-histogram.gp";
    return true;
  }
  if (!render(sweep_directory, program, "loss.gp", "loss.svg", error) ||
      !render(sweep_directory, program, "loss-histogram.gp", "loss-histogram.svg", error)) {
    return false;
  }
  *note = "plots: " + sweep_directory + "/loss.svg, " + sweep_directory + "/loss-histogram.svg";
  return true;
}

}  // namespace quillon::sweep
