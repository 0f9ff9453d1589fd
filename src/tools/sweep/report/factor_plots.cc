// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/factor_plots.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/report/figure_labels.h"
#include "tools/sweep/report/plot_scale.h"
#include "tools/sweep/report/svg_plot.h"

namespace quillon::sweep {

namespace {

// Turns a plan and the summaries of its conditions into captioned SVG plots and writes them to the
// sweep's directory, with PNG copies on request. A choice is parsed from text and checked against
// the plan; drawing then assigns factors to the x axis, the lines and the panels, and collects at
// most one point per condition. Factors travel as indexes into plan.factor_names, with -1 for
// none, and their values as positions in lists kept in plan order. Plots must have their final
// names before they are written, because the names become file names.
constexpr const char* kIndependentY = "independent-y";

// The distinct values of each factor, in plan order.
std::vector<std::vector<std::string>> factor_values(const Plan& plan) {
  std::vector<std::vector<std::string>> values(plan.factor_names.size());
  for (const auto& condition : plan.conditions) {
    for (std::size_t f = 0; f < values.size(); ++f) {
      // A linear search keeps the values in the order in which the conditions first use them,
      // which a sorted set would lose; the indexes of points and lines rest on that order.
      if (std::find(values[f].begin(), values[f].end(), condition.factors[f]) == values[f].end()) {
        values[f].push_back(condition.factors[f]);
      }
    }
  }
  return values;
}

struct Layout {
  // Stays -1 when no factor is chosen and none varies, which is how drawing learns that there is
  // nothing to plot.
  int x = -1;
  int by = -1;               // -1: one line
  std::vector<int> panels;   // the other factors that vary
};

// One value that is not a number makes the whole factor categorical. An empty list counts as
// numbers.
bool all_numbers(const std::vector<std::string>& values) {
  double n = 0;
  for (const auto& v : values) {
    if (!parse_number(v, &n)) return false;
  }
  return true;
}

// The factors that vary, best first for the x axis: numbers before
// categories, more values before fewer, the channel's before the settings'.
std::vector<int> ranked_factors(const Plan& plan) {
  const auto values = factor_values(plan);
  std::vector<int> varying;
  for (std::size_t f = 0; f < values.size(); ++f) {
    if (values[f].size() > 1) varying.push_back(static_cast<int>(f));
  }
  const auto channel = static_cast<int>(plan.factor_position("channel"));
  // Tuples compare from left to right, and smaller ranks first. Numbers with 5 values give (0, -5,
  // ...), ahead of numbers with 3 values (0, -3, ...) and of categories with 9 values (1, -9,
  // ...). Factors placed after "channel" in the plan win the next tie, and the index settles the
  // rest, so no two factors rank equal and the sort has one result.
  auto rank = [&](int f) {
    const auto& v = values[static_cast<std::size_t>(f)];
    return std::make_tuple(all_numbers(v) ? 0 : 1, -static_cast<int>(v.size()), f > channel ? 0 : 1, f);
  };
  std::sort(varying.begin(), varying.end(), [&](int a, int b) { return rank(a) < rank(b); });
  return varying;
}

// A factor named in the choice is kept even when it does not vary; ranking fills only the places
// left open.
Layout layout_of(const Plan& plan, const PlotChoice& plot) {
  const std::vector<int> ranked = ranked_factors(plan);
  Layout layout;
  layout.x = plot.x.empty() ? -1 : plan.factor_position(plot.x);
  layout.by = plot.by.empty() ? -1 : plan.factor_position(plot.by);
  // The x axis is filled before the lines, and a factor named for one is not taken for the other.
  // With the ranking ber, speed, code and by=ber, the loop skips ber, gives x to speed, and leaves
  // code for the panels.
  for (int f : ranked) {
    if (layout.x < 0 && f != layout.by) {
      layout.x = f;
    } else if (layout.by < 0 && plot.by.empty() && f != layout.x) {
      layout.by = f;
    }
  }
  // Panels in plan order, so that they read like the table.
  for (std::size_t f = 0; f < plan.factor_names.size(); ++f) {
    const int i = static_cast<int>(f);
    // Factors with one value are left out here, since they would put the same words on every
    // panel.
    if (i != layout.x && i != layout.by && std::find(ranked.begin(), ranked.end(), i) != ranked.end()) {
      layout.panels.push_back(i);
    }
  }
  return layout;
}

// The values of a factor as plots show them: file names without their folders,
// numbers in one format.
std::vector<std::string> shown_values(const std::string& factor, const std::vector<std::string>& values) {
  if (factor != kInputKey && factor != "pattern") return uniform_labels(values);
  std::vector<std::string> names;
  for (const auto& v : values) names.push_back(base_name(v));
  return names;
}

// Returns the size of the list when the value is absent, which the panel search uses to recognise
// a new key.
std::size_t index_of(const std::vector<std::string>& values, const std::string& value) {
  return static_cast<std::size_t>(std::find(values.begin(), values.end(), value) - values.begin());
}

// "a, b" and the last with its own separator: "a, b and c".
std::string listed(const std::vector<std::string>& parts, const std::string& last_separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? last_separator : ", ") + parts[i];
  }
  return text;
}

// The figure's panels and series from the conditions, in plan order; the
// samples behind the points go to *samples.
PlotFigure figure_of(const Plan& plan, const std::vector<ConditionSummary>& summaries, const Layout& layout,
                     int y_index, std::vector<std::size_t>* samples) {
  const auto values = factor_values(plan);
  const auto x = static_cast<std::size_t>(layout.x);
  PlotFigure figure;
  // The full values stay beside the shortened labels, so the axis can be scaled from the former
  // and written with the latter. Both have the same order, and one index serves both.
  figure.x_values = values[x];
  figure.x_labels = shown_values(plan.factor_names[x], values[x]);
  figure.categorical_x = !all_numbers(values[x]);
  figure.x_label = label_of(plan.factor_names[x]);
  std::vector<std::string> by_values;
  if (layout.by >= 0) {
    const auto by = static_cast<std::size_t>(layout.by);
    by_values = values[by];
    figure.legend = shown_values(plan.factor_names[by], by_values);
    figure.legend_title = label_of(plan.factor_names[by]);
  }
  std::vector<std::vector<std::string>> panel_labels;
  for (int f : layout.panels) {
    const auto i = static_cast<std::size_t>(f);
    panel_labels.push_back(shown_values(plan.factor_names[i], values[i]));
  }
  // Runs parallel to figure.panels: entry i is the key of panel i, so the two must grow together.
  // With no panel factors each key is empty, and the conditions share a single untitled panel.
  std::vector<std::string> panel_keys;
  for (const auto& condition : plan.conditions) {
    std::string key;
    for (std::size_t p = 0; p < layout.panels.size(); ++p) {
      const auto f = static_cast<std::size_t>(layout.panels[p]);
      key += (key.empty() ? "" : ", ") + label_of(plan.factor_names[f]) + ": " +
             panel_labels[p][index_of(values[f], condition.factors[f])];
    }
    std::size_t panel = index_of(panel_keys, key);
    if (panel == panel_keys.size()) {
      panel_keys.push_back(key);
      figure.panels.push_back({key, {}});
    }
    const std::size_t legend = layout.by < 0 ? 0 : index_of(by_values, condition.factors[static_cast<std::size_t>(layout.by)]);
    // The reference is taken after a new panel may have been added, because growing figure.panels
    // can move its elements.
    auto& series = figure.panels[panel].series;
    auto line = std::find_if(series.begin(), series.end(), [&](const PlotSeries& s) { return s.legend == legend; });
    // The line is created before the missing-value test below, so a line without a single measured
    // point still exists in the figure.
    if (line == series.end()) line = series.insert(series.end(), PlotSeries{legend, {}});
    // Condition numbers start at 1, so condition 1 reads summaries[0]. The summaries must
    // therefore lie in the order of those numbers and cover each condition of the plan.
    const FigureSummary& s =
        summaries[static_cast<std::size_t>(condition.number - 1)].figures[static_cast<std::size_t>(y_index)];
    // A condition without a mean gives neither a point nor a sample count, so the caption's n
    // describes just the points drawn.
    if (std::isnan(s.mean)) continue;
    samples->push_back(s.samples);
    line->points.push_back({index_of(values[x], condition.factors[x]), s.mean, s.ci95_low, s.ci95_high});
  }
  for (auto& panel : figure.panels) {
    for (auto& series : panel.series) {
      // Sorts by position in the factor's value list, not by the number itself, so points follow
      // the order of the x values even when a line's conditions come in another order.
      std::sort(series.points.begin(), series.points.end(),
                [](const PlotPoint& a, const PlotPoint& b) { return a.x < b.x; });
    }
  }
  return figure;
}

// Describes what was drawn, so it needs the title already set and the scales as the drawing
// decided them.
std::string caption_of(const Plan& plan, const Layout& layout, const PlotFigure& figure, const PlotScales& scales,
                       const std::vector<std::size_t>& samples, const std::string& interval_text) {
  std::string text = figure.title;
  if (layout.by >= 0) text += ", one line per " + figure.legend_title;
  std::vector<std::string> panels;
  for (int f : layout.panels) panels.push_back(label_of(plan.factor_names[static_cast<std::size_t>(f)]));
  if (!panels.empty()) text += ", a panel per " + listed(panels, " and ");
  const auto [fewest, most] = std::minmax_element(samples.begin(), samples.end());
  // The empty case is tested first because there both iterators are at the end and must not be
  // dereferenced. Counts of 3, 5 and 5 give "3 to 5"; 5 and 5 give "5".
  const std::string n = samples.empty() ? "0"
                        : *fewest == *most ? std::to_string(*most)
                                           : std::to_string(*fewest) + " to " + std::to_string(*most);
  text += ". Each point is the mean of a condition's runs (n = " + n +
          " per point) with its " + interval_text + " as a bar.";
  if (figure.categorical_x) text += " The x axis is categorical: points are not joined.";
  if (scales.x_log) text += " The x axis is logarithmic.";
  text += scales.y_log ? " The y axis is logarithmic" : " The y axis is linear";
  if (scales.zero_floor) text += "; values of 0 (and interval ends at or below 0) sit on its floor, marked 0";
  text += ".";
  // A single panel has no range to share, so the sentence is left out.
  if (figure.panels.size() > 1) text += figure.shared_y ? " The panels share the y range." : " Each panel has its own y range.";
  return text;
}

// Runs the renderer on DIR/<name>.svg and moves its PNG into place.
bool render_png(const std::string& directory, const std::string& program, const std::string& name,
                std::string* error) {
  // The renderer writes to a temporary name, so when it fails, a PNG from an earlier call stays as
  // it was.
  const std::string temporary = name + ".png.tmp";
  const std::string errors = name + "-png-errors.txt";
  // The file names are relative to the directory handed to the child, whereas the reads and
  // removals below put that directory in front.
  ChildSpec child{{program, "-o", temporary, name + ".svg"}, directory, "/dev/null", errors};
  const RunOutcome outcome = run_child(child, error);
  std::string error_text;
  // The result is ignored, because an unreadable error file just means a message without detail.
  // The text must be read before the file is removed.
  read_file(directory + "/" + errors, &error_text);
  std::remove((directory + "/" + errors).c_str());
  std::string png;
  // A successful exit is not enough: the picture must also be readable. After a failed exit the
  // file is not read at all.
  const bool made = outcome.succeeded() && read_file(directory + "/" + temporary, &png);
  std::remove((directory + "/" + temporary).c_str());
  if (!made) {
    // A message already in *error is kept as the more exact one. The text built here is used only
    // when *error is empty, so the caller should pass it in empty.
    if (error->empty()) {
      const std::string line = last_error_line(error_text);
      *error = base_name(program) + " " + name + ".svg: " + outcome.describe() + (line.empty() ? "" : ": " + line);
    }
    return false;
  }
  return write_output_file(directory + "/" + name + ".png", png, error);
}

}  // namespace

// Writes into *plot as it goes: fields that the text does not name keep what the caller put there,
// the last of two equal keys wins, and a failure can leave earlier parts applied.
bool parse_plot_choice(const std::string& text, PlotChoice* plot, std::string* error) {
  std::vector<std::string> parts;
  if (!split_values("--plot", text, &parts, error)) return false;
  for (const auto& part : parts) {
    if (part == kIndependentY) {
      plot->independent_y = true;
      continue;
    }
    const std::size_t equals = part.find('=');
    // Without "=" the key is the whole part and the value is empty, so a bare "x" is refused
    // below. The split is at the first "=", so "by=a=b" gives the value "a=b".
    const std::string key = part.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
    std::string* target = key == "x" ? &plot->x : key == "by" ? &plot->by : key == "y" ? &plot->y : nullptr;
    if (target == nullptr || value.empty()) {
      *error = "--plot takes x=FACTOR,by=FACTOR,y=FIGURE,independent-y, not \"" + part + "\"";
      return false;
    }
    *target = value;
  }
  return true;
}

std::string check_plot_choice(const Plan& plan, const PlotChoice& plot) {
  for (const auto* name : {&plot.x, &plot.by}) {
    // An empty name passes, as it leaves the choice to the ranking.
    if (!name->empty() && plan.factor_position(*name) < 0) {
      std::string known;
      for (const auto& f : plan.factor_names) known += (known.empty() ? "" : ", ") + f;
      return "--plot: " + *name + " is not a factor of the experiment (" + known + ")";
    }
  }
  if (!plot.x.empty() && plot.x == plot.by) return "--plot: x and by name the same factor " + plot.x;
  // The video figures are known once the runs have been evaluated.
  const bool video_figure = plan.has_video() && plot.y.rfind("video_", 0) == 0;
  // With video in the plan, a name starting with "video_" is accepted on its prefix alone; drawing
  // looks the figure up again and gives a note if the runs lack it.
  if (!video_figure && result_figure_index(plan, plot.y) < 0) return "--plot: y=" + plot.y + " is not a figure of the runs (see runs.csv)";
  return "";
}

std::string find_program(const std::string& program) {
  if (program.empty()) return "";
  // A name with a slash is tested as it stands and returned unchanged, without a search of PATH.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  // The comparison includes the end of the string, so an empty entry after a last colon counts:
  // "/usr/bin:" is searched as /usr/bin and then as the current directory.
  while (begin <= directories.size()) {
    std::size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(begin, end - begin);
    // An empty entry in PATH means the current directory by the usual convention.
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

// False is not a failure of the sweep here, so the reason goes to a note instead of an error.
bool draw_plot(const Plan& plan, const std::vector<ConditionSummary>& summaries, const PlotChoice& plot,
               DrawnPlot* drawn, std::string* note) {
  const int y_index = result_figure_index(plan, plot.y);
  if (y_index < 0) {
    *note = "no run has the figure " + plot.y + ", so there is nothing to plot";
    return false;
  }
  const Layout layout = layout_of(plan, plot);
  // Reached without an x factor only when the choice resolved to none and no free factor varies; a
  // named x is drawn even with a single value.
  if (layout.x < 0) {
    *note = "one condition only, so there is nothing to plot";
    return false;
  }
  std::vector<std::size_t> samples;
  PlotFigure figure = figure_of(plan, summaries, layout, y_index, &samples);
  // The title needs the x label that figure_of has just set. The title, labels and range settings
  // must be in place before the figure is turned into SVG.
  figure.title = label_of(plot.y) + " against " + figure.x_label;
  figure.y_label = label_of(plot.y);
  figure.y_from_zero = starts_at_zero(plot.y);
  figure.shared_y = !plot.independent_y;
  PlotScales scales;
  drawn->figure = plot.y;
  // A provisional name, which two plots of one figure would share; name_plots replaces it.
  drawn->name = "plot-" + plot.y;
  drawn->title = figure.title;
  // Also fills in the scales, which the caption below reports, so the order of the two calls
  // matters.
  drawn->svg = svg_of(figure, &scales);
  // The first summary's text stands for all conditions, since the caption has room for one
  // description of the bars.
  const std::string interval_text = summaries.empty() || summaries.front().interval_text.empty()
                                        ? "95 % confidence interval of the mean (Student's t)"
                                        : summaries.front().interval_text;
  drawn->caption = caption_of(plan, layout, figure, scales, samples, interval_text);
  return true;
}

// choices[i] must be the choice that plots[i] was drawn from, so a choice that gave no plot has to
// be dropped from the list before the call.
void name_plots(const Plan& plan, const std::vector<PlotChoice>& choices, std::vector<DrawnPlot>* plots) {
  std::vector<std::string> taken;
  for (std::size_t i = 0; i < plots->size(); ++i) {
    DrawnPlot& plot = (*plots)[i];
    const Layout layout = layout_of(plan, choices[i]);
    std::string name = "plot-" + plot.figure;
    for (int f : {layout.x, layout.by}) {
      // A factor is added only while the name is taken. Three plots of packet_loss_rate against
      // speed_kmh, by bearer, become plot-packet_loss_rate, then the same with -speed_kmh, then
      // with -speed_kmh-bearer.
      if (f >= 0 && std::find(taken.begin(), taken.end(), name) != taken.end()) {
        name += "-" + plan.factor_names[static_cast<std::size_t>(f)];
      }
    }
    const std::string base = name;
    // When the factors cannot tell two plots apart a number does, starting at 2 because the
    // unnumbered name is the first. A fourth plot of that kind ends in -speed_kmh-bearer-2.
    for (int copy = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++copy) {
      name = base + "-" + std::to_string(copy);
    }
    taken.push_back(name);
    plot.name = name;
  }
}

bool write_plots(const std::string& sweep_directory, const std::vector<DrawnPlot>& plots, const PlotFiles& files,
                 std::vector<std::string>* notes, std::string* error) {
  // Searched once for all plots, and not at all when no PNG is wanted.
  const std::string renderer = files.png ? find_program(files.png_renderer) : "";
  for (const DrawnPlot& plot : plots) {
    const std::string path = sweep_directory + "/" + plot.name;
    // The SVG goes first because the renderer reads it from the disk.
    if (!write_output_file(path + ".svg", plot.svg, error)) return false;
    notes->push_back("plot: " + path + ".svg");
    if (!files.png) continue;
    // A missing renderer costs the PNG but not the plots: each one gets a note and the loop goes
    // on to the next SVG.
    if (renderer.empty()) {
      notes->push_back(files.png_renderer + " not found (Debian package librsvg2-bin), so no " + plot.name +
                       ".png; the SVG is there");
      continue;
    }
    // A renderer that is found but fails ends the writing. Files written before it stay, and
    // *notes already lists them.
    if (!render_png(sweep_directory, renderer, plot.name, error)) return false;
    notes->push_back("plot: " + path + ".png");
  }
  return true;
}

}  // namespace quillon::sweep
