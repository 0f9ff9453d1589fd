// SPDX-License-Identifier: GPL-3.0-or-later
// The experiment report: one self-contained HTML5 page (inline SVG and CSS,
// no address fetched) that shows the question (the experiment file, counts,
// times), the provenance, the plots with their captions, the table of
// conditions, the failures with the commands that make them again, how to
// make a run of each condition by hand and, with video, the worst frames.
// A few lines of inline JavaScript sort and filter the table; the page reads
// whole without them, on a phone and on paper.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_REPORT_PAGE_H_
#define QUILLON_TOOLS_SWEEP_REPORT_REPORT_PAGE_H_

#include <string>
#include <vector>

#include "tools/sweep/report/factor_plots.h"
#include "tools/sweep/report/report_inputs.h"
#include "tools/sweep/results/condition_summary.h"

namespace quillon::sweep {

struct ReportContent {
  std::string directory;        // the sweep directory, absolute
  std::string experiment_text;  // DIR/experiment.toml; empty when missing
  bool keep_all = false;        // the experiment keeps every run's files (--keep all)
  const Plan* plan = nullptr;
  const std::vector<RunRecord>* results = nullptr;
  const std::vector<ConditionSummary>* summaries = nullptr;
  std::vector<std::string> figures;  // the table's figures
  std::vector<DrawnPlot> plots;
  SweepTimes times;
  Provenance provenance;
  int worst_condition = 0;  // whose snapshots are shown; 0: none
  std::vector<Snapshot> snapshots;
};

std::string report_html(const ReportContent& content);

// The parts of the page below the plots (report_tables.cc).
std::string condition_table_html(const ReportContent& content);
std::string failures_html(const ReportContent& content);
std::string reproduce_html(const ReportContent& content);
std::string snapshots_html(const ReportContent& content);

// A number as the report shows it: up to four significant digits, "–" for nan.
std::string report_number(double value);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_REPORT_PAGE_H_
