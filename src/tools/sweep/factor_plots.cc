/*
 * Picks which factors become the x axis, the lines and the panels, and writes a gnuplot data file
 * and script for one figure. make_factor_plots() drives it: layout_of() ranks and assigns the
 * factors, plot_text() builds both texts in one pass over the plan, and render() runs gnuplot in
 * the sweep directory. Data and script depend on each other through the block numbers and the
 * column order, so they have to be changed together. check_plot_choice() can refuse a wrong choice
 * beforehand, and a sweep with nothing to plot ends in a note rather than an error.
 */
#include "tools/sweep/factor_plots.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <cmath>
#include <cstdlib>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/sweep/child_process.h"
#include "tools/sweep/file_names.h"

namespace quillon::sweep {

namespace {

constexpr int kPanelWidth = 640;
constexpr int kPanelHeight = 420;

// Seventeen significant digits are enough for a double to be read back unchanged.
std::string exact(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// A text as a single-quoted gnuplot string.
std::string gnuplot_string(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Inside single quotes gnuplot takes a doubled quote as one quote: it's becomes 'it''s'.
    if (c == '\'') quoted += '\'';
    // A line break would end the script line in the middle of the string.
    quoted += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return quoted + "'";
}

// The whole text must be a finite number: "64" counts, while "64k" leaves a rest and "inf" is
// parsed but refused. Nothing here depends on the locale.
bool number_of(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, *value);
  return failure == std::errc() && stop == end && std::isfinite(*value);
}

// The distinct values of each factor, in plan order.
std::vector<std::vector<std::string>> factor_values(const Plan& plan) {
  std::vector<std::vector<std::string>> values(plan.factor_names.size());
  for (const auto& condition : plan.conditions) {
    for (std::size_t f = 0; f < values.size(); ++f) {
      bool seen = false;
      // Compares texts, not numbers, so "0.5" and "0.50" are two values.
      for (const auto& v : values[f]) seen = seen || v == condition.factors[f];
      if (!seen) values[f].push_back(condition.factors[f]);
    }
  }
  return values;
}

// The index of a factor in the plan, or -1 when there is none of that name.
int factor_position(const Plan& plan, const std::string& name) {
  for (std::size_t f = 0; f < plan.factor_names.size(); ++f) {
    if (plan.factor_names[f] == name) return static_cast<int>(f);
  }
  return -1;
}

// The members are indices into plan.factor_names and equally into each condition's factors.
struct Layout {
  int x = -1;
  int by = -1;               // -1: one line
  std::vector<int> panels;   // the other factors that vary
};

bool all_numbers(const std::vector<std::string>& values) {
  double n = 0;
  for (const auto& v : values) {
    if (!number_of(v, &n)) return false;
  }
  return true;
}

// The factors that vary, best first for the x axis: numbers before
// categories, more values before fewer, the channel's before the settings'.
std::vector<int> ranked_factors(const Plan& plan) {
  const auto values = factor_values(plan);
  std::vector<int> varying;
  for (std::size_t f = 0; f < values.size(); ++f) {
    // A factor with one value would give a single x position, so it is left out of the ranking.
    if (values[f].size() > 1) varying.push_back(static_cast<int>(f));
  }
  // Settings stand before "channel" in the plan and the channel's own factors after it, so a
  // position tells the two apart.
  const auto channel = static_cast<int>(factor_position(plan, "channel"));
  auto rank = [&](int f) {
    const auto& v = values[static_cast<std::size_t>(f)];
    // The smallest tuple wins. A ber with 3 numeric values ranks (0, -3, 0, f), ahead of a bitrate
    // setting with 2 at (0, -2, 1, f). The position at the end settles ties, so the order is the
    // same each time.
    return std::make_tuple(all_numbers(v) ? 0 : 1, -static_cast<int>(v.size()), f > channel ? 0 : 1, f);
  };
  std::sort(varying.begin(), varying.end(), [&](int a, int b) { return rank(a) < rank(b); });
  return varying;
}

// Factors named by the user keep their role even if they do not vary; the free roles go to the
// best-ranked factors left. With ber, mean_burst_bits and bitrate_kbps ranked in that order and no
// choice made, ber is x, mean_burst_bits gives the lines and bitrate_kbps the panels.
Layout layout_of(const Plan& plan, const PlotChoice& plot) {
  const std::vector<int> ranked = ranked_factors(plan);
  Layout layout;
  layout.x = plot.x.empty() ? -1 : factor_position(plan, plot.x);
  layout.by = plot.by.empty() ? -1 : factor_position(plan, plot.by);
  for (int f : ranked) {
    // Passes over a factor the user has asked for as the lines, so that x falls to the next one.
    if (layout.x < 0 && f != layout.by) {
      layout.x = f;
    } else if (layout.by < 0 && plot.by.empty() && f != layout.x) {
      layout.by = f;
    }
  }
  // Panels in plan order, so that they read like the table.
  for (std::size_t f = 0; f < plan.factor_names.size(); ++f) {
    const int i = static_cast<int>(f);
    // Looks the factor up in the ranking because constant factors would only lengthen the panel
    // titles.
    if (i != layout.x && i != layout.by && std::find(ranked.begin(), ranked.end(), i) != ranked.end()) {
      layout.panels.push_back(i);
    }
  }
  return layout;
}

// Whether the values are positive numbers spanning two decades or more.
bool spans_decades(const std::vector<double>& values) {
  double low = INFINITY;
  double high = 0;
  for (double v : values) {
    // Written as a negation so that NaN fails as well as zero and negative values, none of which
    // fit a logarithmic axis.
    if (!(v > 0)) return false;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // For example 1e-4 to 1e-1 spans a ratio of 1000 and qualifies, while 64 to 128 spans 2 and does
  // not.
  return !values.empty() && high / low >= 100;
}

struct PlotText {
  std::string data;
  std::string script;
};

// Serves as the heading and also as the key that groups conditions: equal titles mean the same
// panel. It is empty when no factor is left for panels, which puts all conditions into one.
std::string panel_title(const Plan& plan, const Layout& layout, const Condition& condition) {
  std::string title;
  for (int f : layout.panels) {
    title += (title.empty() ? "" : ", ") + plan.factor_names[static_cast<std::size_t>(f)] + " " +
             condition.factors[static_cast<std::size_t>(f)];
  }
  return title;
}

// Needs a layout with an x factor and a valid y_index, and summaries ordered by condition number.
PlotText plot_text(const Plan& plan, const std::vector<ConditionSummary>& summaries, const Layout& layout,
                   int y_index, const std::string& y_name) {
  const auto values = factor_values(plan);
  const auto& xs = values[static_cast<std::size_t>(layout.x)];
  std::vector<double> x_numbers;
  bool numeric = true;
  for (const auto& v : xs) {
    double n = 0;
    // After the first value that is no number the rest are not parsed; x_numbers is then used for
    // no output.
    numeric = numeric && number_of(v, &n);
    x_numbers.push_back(n);
  }
  std::vector<double> means;
  // Conditions in plan order: the first of each panel opens it, lines are the by values.
  std::vector<std::string> panel_keys;
  std::vector<std::vector<std::pair<std::string, std::string>>> panel_lines;  // (by value, data block)
  for (const auto& condition : plan.conditions) {
    const std::string key = panel_title(plan, layout, condition);
    std::size_t panel = 0;
    while (panel < panel_keys.size() && panel_keys[panel] != key) ++panel;
    if (panel == panel_keys.size()) {
      panel_keys.push_back(key);
      panel_lines.emplace_back();
    }
    const std::string by = layout.by < 0 ? "" : condition.factors[static_cast<std::size_t>(layout.by)];
    auto& lines = panel_lines[panel];
    std::size_t line = 0;
    while (line < lines.size() && lines[line].first != by) ++line;
    // The line is opened before the check for a missing mean, so its place among the lines does
    // not depend on the results.
    if (line == lines.size()) lines.push_back({by, ""});
    const std::string& x = condition.factors[static_cast<std::size_t>(layout.x)];
    std::size_t xi = 0;
    while (xs[xi] != x) ++xi;
    const FigureSummary& s = summaries[static_cast<std::size_t>(condition.number - 1)].figures[static_cast<std::size_t>(y_index)];
    if (std::isnan(s.mean)) continue;
    means.push_back(s.mean);
    // A single sample has a mean but no interval; the bar then shrinks to the point itself.
    const double low = std::isnan(s.ci95_low) ? s.mean : s.ci95_low;
    const double high = std::isnan(s.ci95_high) ? s.mean : s.ci95_high;
    // Columns are x, mean, low, high and the x text. A category is placed at its index in plan
    // order and takes its label from the fifth column.
    lines[line].second += (numeric ? exact(x_numbers[xi]) : std::to_string(xi)) + "\t" + exact(s.mean) + "\t" +
                          exact(low) + "\t" + exact(high) + "\t" + x + "\n";
  }
  PlotText text;
  const std::size_t panels = panel_keys.size();
  // A grid as near to square as it gets: 5 panels give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2
  // rows, a picture of 1920 by 840.
  const std::size_t columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(panels))));
  const std::size_t rows = (panels + columns - 1) / columns;
  const std::string& x_name = plan.factor_names[static_cast<std::size_t>(layout.x)];
  text.script = "# " + y_name + " against " + x_name +
                (layout.by < 0 ? "" : ", one line per " + plan.factor_names[static_cast<std::size_t>(layout.by)]) +
                ": the mean of each condition's runs with its 95 % confidence interval.\n"
                "# Render with: gnuplot plot.gp\nif (!exists(\"outfile\")) outfile = \"plot.svg\"\n";
  // Without noenhanced, gnuplot would turn the underscore in names such as bitrate_kbps into a
  // subscript.
  text.script += "set terminal svg size " + std::to_string(kPanelWidth * columns) + "," +
                 std::to_string(kPanelHeight * rows) + " dynamic noenhanced background rgb \"white\"\n";
  // The tab separator keeps a value containing spaces in one column.
  text.script += "set output outfile\nset key below\nset grid\nset datafile separator \"\\t\"\n";
  text.script += "set xlabel " + gnuplot_string(x_name) + "\nset ylabel " + gnuplot_string(y_name) + "\n";
  if (numeric && spans_decades(x_numbers)) {
    // The points a little inside the frame, not on its edges.
    const auto [low, high] = std::minmax_element(x_numbers.begin(), x_numbers.end());
    // Values from 1 to 100 get the range 0.8 to 125.
    text.script += "set logscale x\nset xrange [" + exact(*low / 1.25) + ":" + exact(*high * 1.25) + "]\n";
  } else if (numeric) {
    text.script += "set offsets graph 0.05, graph 0.05, 0, 0\n";
  }
  if (spans_decades(means)) text.script += "set logscale y\n";
  // Categories lie one unit apart, so this leaves a quarter of a step free at each end.
  if (!numeric) text.script += "set offsets 0.25, 0.25, 0, 0\n";
  if (panels > 1) text.script += "set multiplot layout " + std::to_string(rows) + "," + std::to_string(columns) + "\n";
  // Counts data blocks across all panels. It must advance exactly as blocks are appended to the
  // data, since the script finds each line by this index.
  int block = 0;
  for (std::size_t p = 0; p < panels; ++p) {
    text.script += "set title " + gnuplot_string(panel_keys[p].empty() ? y_name : panel_keys[p]) + "\nplot ";
    for (std::size_t l = 0; l < panel_lines[p].size(); ++l, ++block) {
      const auto& [by, data] = panel_lines[p][l];
      // The data before it already ends its line, so this makes the two blank lines by which
      // gnuplot separates indexed blocks.
      if (block > 0) text.data += "\n\n";
      text.data += "# " + panel_keys[p] + (by.empty() ? "" : " " + by) + "\n" + data;
      const std::string title = layout.by < 0 ? y_name : plan.factor_names[static_cast<std::size_t>(layout.by)] + " " + by;
      text.script += std::string(l > 0 ? ", \\\n     " : "") + "'plot.dat' index " + std::to_string(block) +
                     " using 1:2:3:4" + (numeric ? "" : ":xticlabels(5)") + " with yerrorlines title " +
                     gnuplot_string(title);
    }
    text.script += "\n";
  }
  if (panels > 1) text.script += "unset multiplot\n";
  return text;
}

// Runs gnuplot on the script in the sweep directory and moves its SVG into place.
bool render(const std::string& directory, const std::string& gnuplot, std::string* error) {
  const std::string errors = "gnuplot-errors.txt";
  // Draws under a temporary name, so a failed run does not leave half a picture as plot.svg. The
  // names are relative because the child runs in the sweep directory.
  ChildSpec child{{gnuplot, "-e", "outfile='plot.svg.tmp'", "plot.gp"}, directory, "/dev/null", errors};
  const RunOutcome outcome = run_child(child, error);
  std::string error_text;
  read_file(directory + "/" + errors, &error_text);
  if (!outcome.succeeded()) {
    std::remove((directory + "/plot.svg.tmp").c_str());
    // A message already set by run_child() is kept; otherwise the last line of gnuplot's own
    // errors explains the failure.
    if (error->empty()) {
      const std::string line = last_error_line(error_text);
      *error = "gnuplot plot.gp: " + outcome.describe() + (line.empty() ? "" : ": " + line);
    }
    return false;
  }
  // Warnings from a successful run stay on disk for the user; only an empty file is removed.
  if (error_text.empty()) std::remove((directory + "/" + errors).c_str());
  // The picture reaches its name through the shared safe output file, as every other output does.
  std::string svg;
  const bool made = read_file(directory + "/plot.svg.tmp", &svg);
  // The temporary file has served its purpose whether or not it could be read.
  std::remove((directory + "/plot.svg.tmp").c_str());
  if (!made) {
    *error = "gnuplot plot.gp made no plot.svg";
    return false;
  }
  return write_output_file(directory + "/plot.svg", svg, error);
}

}  // namespace

std::string check_plot_choice(const Plan& plan, const PlotChoice& plot) {
  // An empty name leaves the choice to layout_of() and passes.
  for (const auto* name : {&plot.x, &plot.by}) {
    if (!name->empty() && factor_position(plan, *name) < 0) {
      std::string known;
      for (const auto& f : plan.factor_names) known += (known.empty() ? "" : ", ") + f;
      return "--plot: " + *name + " is not a factor of the experiment (" + known + ")";
    }
  }
  if (!plot.x.empty() && plot.x == plot.by) return "--plot: x and by name the same factor " + plot.x;
  // The video figures are known once the runs have been evaluated.
  const bool video_figure = plan.has_video() && plot.y.rfind("video_", 0) == 0;
  // A name starting with "video_" is accepted on its prefix when the plan has video; if the figure
  // turns out not to exist, make_factor_plots() says so in its note.
  if (!video_figure && result_figure_index(plan, plot.y) < 0) return "--plot: y=" + plot.y + " is not a figure of the runs (see runs.csv)";
  return "";
}

std::string find_program(const std::string& program) {
  if (program.empty()) return "";
  // A name with a slash is taken as a path and PATH is not searched.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  // The comparison includes the end so that an empty last entry counts: for "/bin:" the second
  // round starts at 5, the size, and looks in the current directory.
  while (begin <= directories.size()) {
    std::size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(begin, end - begin);
    // An empty entry in PATH means the current directory, as in the shell.
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

bool make_factor_plots(const std::string& sweep_directory, const Plan& plan,
                       const std::vector<ConditionSummary>& summaries, const PlotChoice& plot,
                       const std::string& gnuplot, std::string* note, std::string* error) {
  const Layout layout = layout_of(plan, plot);
  const int y_index = result_figure_index(plan, plot.y);
  if (y_index < 0) {
    *note = "no run has the figure " + plot.y + ", so there is nothing to plot";
    return true;
  }
  // Reached when no factor varies and the user named none for x.
  if (layout.x < 0) {
    *note = "one condition only, so there is nothing to plot";
    return true;
  }
  const PlotText text = plot_text(plan, summaries, layout, y_index, plot.y);
  // Both files are written before gnuplot is looked for, so the command in the note below works
  // once it is installed.
  if (!write_output_file(sweep_directory + "/plot.dat", text.data, error) ||
      !write_output_file(sweep_directory + "/plot.gp", text.script, error)) {
    return false;
  }
  const std::string program = find_program(gnuplot);
  if (program.empty()) {
    *note = "gnuplot not found (Debian package gnuplot-nox); to draw the plot run: cd " +
            tools::shell_quote(sweep_directory) + " && gnuplot plot.gp";
    return true;
  }
  if (!render(sweep_directory, program, error)) return false;
  *note = "plot: " + sweep_directory + "/plot.svg";
  return true;
}

}  // namespace quillon::sweep
