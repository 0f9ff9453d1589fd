// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/sweep_report.h"

#include <algorithm>
#include <cmath>

#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/experiment_file.h"
#include "tools/sweep/plan/sweep_directory.h"
#include "tools/sweep/report/figure_labels.h"
#include "tools/sweep/report/report_page.h"

namespace quillon::sweep {

namespace {

// The condition whose video is worst (lowest mean PSNR), or without video the
// one that lost most packets; 0 when no condition has the figure.
int worst_condition(const Plan& plan, const std::vector<ConditionSummary>& summaries) {
  const int psnr = result_figure_index(plan, "video_mean_psnr_db");
  const int index = psnr >= 0 ? psnr : result_figure_index(plan, "packet_loss_rate");
  // Neither figure is among the results, so no condition can be called worst.
  if (index < 0) return 0;
  int worst = 0;
  double worst_value = 0;
  for (const auto& summary : summaries) {
    const double mean = summary.figures[static_cast<std::size_t>(index)].mean;
    if (std::isnan(mean)) continue;
    // Negated so that larger means worse for both figures: PSNR means of 28 and 35 become -28 and
    // -35, and 28 wins.
    const double badness = psnr >= 0 ? -mean : mean;
    // The test for 0 lets the first usable mean in, since a negated PSNR would not exceed the
    // initial 0. Equal values keep the earlier condition.
    if (worst == 0 || badness > worst_value) {
      worst = summary.condition;
      worst_value = badness;
    }
  }
  return worst;
}

}  // namespace

// Gathers the content, then writes it; only the final write decides the result and sets *error.
bool write_sweep_report(const std::string& sweep_directory, const Plan& plan,
                        const std::vector<RunRecord>& results,
                        const std::vector<ConditionSummary>& summaries,
                        const std::vector<DrawnPlot>& chosen, const std::string& output_path,
                        std::string* error) {
  ReportContent content;
  content.directory = sweep_directory;
  read_file(sweep_directory + "/" + kExperimentFile, &content.experiment_text);
  Experiment experiment;
  std::string unread;
  // True only when the experiment file can be read and keeps all; the reason for a failed read
  // stays in `unread`.
  content.keep_all = read_experiment_file(sweep_directory + "/" + kExperimentFile, &experiment, &unread) &&
                     experiment.keep == KeepMode::kAll;
  content.plan = &plan;
  content.results = &results;
  content.summaries = &summaries;
  content.figures = main_figures(result_figure_names(plan));
  content.plots = chosen;
  for (const auto& figure : content.figures) {
    const bool shown = std::any_of(chosen.begin(), chosen.end(), [&](const DrawnPlot& p) { return p.figure == figure; });
    DrawnPlot drawn;
    std::string note;
    PlotChoice choice;
    choice.y = figure;
    // Chosen plots come first; a main figure that cannot be drawn is left out and its note
    // dropped.
    if (!shown && draw_plot(plan, summaries, choice, &drawn, &note)) content.plots.push_back(drawn);
  }
  content.times = read_sweep_times(sweep_directory);
  content.provenance = read_provenance(sweep_directory);
  content.worst_condition = worst_condition(plan, summaries);
  // Condition 0 means none was found, so there is nothing to look up.
  if (content.worst_condition > 0) content.snapshots = find_snapshots(sweep_directory, plan, content.worst_condition);
  return write_output_file(output_path, report_html(content), error);
}

}  // namespace quillon::sweep
