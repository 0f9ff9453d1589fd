// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the report below the plots: the table of conditions, the
// failures, the commands that make a run by hand and the snapshots.
#include <cmath>

#include "tools/common/cli.h"
#include "tools/pattern_models/wcdma_options.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/report/figure_labels.h"
#include "tools/sweep/report/plot_scale.h"
#include "tools/sweep/report/report_page.h"
#include "tools/sweep/report/svg_plot.h"

namespace quillon::sweep {

namespace {

// Writes the lower sections of the report, each as a string of HTML built from the same
// ReportContent. The table of conditions links every row to the block of commands for that
// condition, and the failures list gives a command for each failed run. Conditions and runs are
// numbered from 1, and their summaries and results are found at number - 1, so those vectors must
// be complete and in number order. Commands are quoted for the shell first and escaped for HTML
// last.
std::string h(const std::string& text) { return xml_escaped(text); }

// Used for the words of a command that come from the plan or the directory; on the page its result
// still needs h around it.
std::string q(const std::string& word) { return tools::shell_quote(word); }

// A cell whose number the sorting script reads from data-value.
std::string number_cell(double value) {
  // NaN leaves data-value empty, and the script then falls back to the dash in the cell. For other
  // numbers it sorts by data-value, not by the shortened text that is shown.
  return "<td data-value=\"" + (std::isnan(value) ? std::string() : number_text(value)) + "\">" +
         h(report_number(value)) + "</td>";
}

// Inputs and patterns are paths, cut to their base name to keep the columns narrow. Two files of
// the same name in different folders therefore look alike here.
std::string shown_factor(const std::string& name, const std::string& value) {
  return name == kInputKey || name == "pattern" ? base_name(value) : value;
}

// Names and values are parallel lists, matched by position: factors channel and ber give "channel
// gilbert-elliott, ber 0.001".
std::string condition_name(const Plan& plan, const Condition& condition) {
  std::string text;
  for (std::size_t f = 0; f < plan.factor_names.size(); ++f) {
    text += (text.empty() ? "" : ", ") + plan.factor_names[f] + " " +
            shown_factor(plan.factor_names[f], condition.factors[f]);
  }
  return text;
}

// Ten runs of which eight succeeded and one wrapped give "2 failed, 1 wrapped". Zero counts are
// left out, so an empty text means an unremarkable condition, and the table picks the row's class
// by that.
std::string notes_of(const ConditionSummary& s) {
  std::string notes;
  auto add = [&](int count, const char* what) {
    if (count > 0) notes += (notes.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  };
  add(s.runs - s.succeeded, "failed");
  add(s.overlapping_runs, "overlapping");
  add(s.wrapped_runs, "wrapped");
  return notes;
}

// The headings must match the cells of each row in number and order, because the script finds a
// cell by its heading's position. Three factors and two figures make 1 + 3 + 2 + 4 + 2 = 12
// columns.
std::string table_head(const Plan& plan, const std::vector<std::string>& figures, const std::string& level) {
  std::string text = "<thead><tr><th>condition</th>";
  for (const auto& factor : plan.factor_names) text += "<th class=\"text\">" + h(label_of(factor)) + "</th>";
  text += "<th>runs</th><th>n</th>";
  for (const auto& figure : figures) {
    text += "<th>" + h(label_of(figure)) + "</th><th>" + h(label_of(figure)) + ": " + h(level) + " CI</th>";
  }
  return text + "<th class=\"text\">marks</th><th class=\"text\">reproduce</th></tr></thead>\n";
}

}  // namespace

std::string condition_table_html(const ReportContent& c) {
  const Plan& plan = *c.plan;
  std::vector<int> indices;
  // A negative index marks a figure without a result column; it stays in the list to hold its
  // place.
  for (const auto& figure : c.figures) indices.push_back(result_figure_index(plan, figure));
  // The first summary's wording speaks for the whole table; the fixed text stands in when there is
  // none.
  const std::string interval_text = c.summaries->empty() || c.summaries->front().interval_text.empty()
                                        ? "95 % confidence interval of the mean (Student's t)"
                                        : c.summaries->front().interval_text;
  // Cuts the level off the front for the headings: in "95 % confidence" the " % " is found at 2,
  // and the first 4 characters are "95 %". The interval text has to contain " % " for this.
  const std::string level = interval_text.substr(0, interval_text.find(" % ") + 2);
  std::string text = "<section id=\"conditions\">\n<h2>Conditions</h2>\n<p>One row per condition: its factors, its "
                     "runs and how many succeeded (n), and for each figure the mean over the succeeded runs and its " +
                     h(interval_text) + ". Rows with failed, overlapping or wrapped "
                     "runs are marked.</p>\n<div class=\"scroll\"><table id=\"condition-table\">\n" +
                     table_head(plan, c.figures, level) + "<tbody>\n";
  for (const auto& condition : plan.conditions) {
    const ConditionSummary& s = (*c.summaries)[static_cast<std::size_t>(condition.number - 1)];
    const std::string notes = notes_of(s);
    // A failed run outranks the other marks, so a row with both failed and wrapped runs is shown
    // as failed.
    const char* kind = s.succeeded < s.runs ? " class=\"failed\"" : notes.empty() ? "" : " class=\"flagged\"";
    const std::string number = std::to_string(condition.number);
    text += "<tr id=\"condition-" + number + "\"" + kind + "><td data-value=\"" + number + "\">" + number + "</td>";
    for (std::size_t f = 0; f < plan.factor_names.size(); ++f) {
      double value = 0;
      const std::string& factor = condition.factors[f];
      // Only a factor that parses as a number gets a data-value; the rest sort as text.
      text += "<td class=\"text\"" + (parse_number(factor, &value) ? " data-value=\"" + h(factor) + "\"" : "") +
              ">" + h(shown_factor(plan.factor_names[f], factor)) + "</td>";
    }
    text += "<td data-value=\"" + std::to_string(s.runs) + "\">" + std::to_string(s.runs) + "</td><td data-value=\"" +
            std::to_string(s.succeeded) + "\">" + std::to_string(s.succeeded) + "</td>";
    for (int index : indices) {
      if (index < 0) {
        // Two empty cells, for the mean and its interval, keep the later columns under their
        // headings.
        text += "<td></td><td></td>";
        continue;
      }
      const FigureSummary& f = s.figures[static_cast<std::size_t>(index)];
      // The lower bound alone decides whether there is an interval, and it is also what the column
      // sorts by.
      text += number_cell(f.mean) + "<td data-value=\"" + (std::isnan(f.ci95_low) ? "" : number_text(f.ci95_low)) +
              "\">" + (std::isnan(f.ci95_low) ? "–" : h("[" + report_number(f.ci95_low) + ", " + report_number(f.ci95_high) + "]")) +
              "</td>";
    }
    // The link's target is the id that reproduce_html gives the condition's block.
    text += "<td class=\"text\">" + (notes.empty() ? "" : "<span class=\"mark\">" + h(notes) + "</span>") +
            "</td><td class=\"text\"><a href=\"#reproduce-" + number + "\">by hand</a></td></tr>\n";
  }
  return text + "</tbody>\n</table></div>\n</section>\n";
}

std::string failures_html(const ReportContent& c) {
  std::string text = "<section id=\"failures\">\n<h2>Failures</h2>\n";
  const int failed = count_failures(*c.results);
  if (failed == 0) return text + "<p>none: every run succeeded</p>\n</section>\n";
  text += "<p>" + std::to_string(failed) + " of " + std::to_string(c.results->size()) +
          " runs failed. Each line gives the command that makes the run again; <code>quillon-sweep run " +
          h(q(c.directory + "/experiment.toml")) + " --out " + h(q(c.directory)) +
          " --resume</code> makes them all.</p>\n<ol class=\"failures\">\n";
  for (const RunRecord& result : *c.results) {
    if (result.succeeded) continue;
    const std::string number = std::to_string(result.run.number);
    // The job command finds the run by its number in the sweep directory. With keep_all it repeats
    // --keep all, in line with the experiment's own setting.
    text += "<li id=\"failure-run-" + number + "\"><strong>run " + number + "</strong> (condition " +
            std::to_string(result.run.condition) + ", replication " + std::to_string(result.run.replication) +
            "): " + h(result.outcome.describe()) + "<br>" + h(result.error) + "<br><code>quillon-sweep job " +
            h(q(c.directory)) + " " + number + (c.keep_all ? " --keep all" : "") + "</code></li>\n";
  }
  return text + "</ol>\n</section>\n";
}

// The condition's link as quillon-pattern's options: a flag "on" given bare,
// "off" left out, in the order of the pattern tool's options.
std::string link_options_text(const Plan& plan, const Condition& condition) {
  std::string text;
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    const std::string value = plan.factor(condition, link_factor_key(option.name));
    // An empty value means the condition does not set this option, so it is left out.
    if (value.empty() || (option.flag && value != "on")) continue;
    // Each option brings its own leading space, so the text can be appended straight after the
    // model's name.
    text += " --" + option.name + (option.flag ? "" : " " + q(value));
  }
  return text;
}

std::string reproduce_html(const ReportContent& c) {
  const Plan& plan = *c.plan;
  std::string text = "<section id=\"reproduce\">\n<h2>Reproducing a run by hand</h2>\n<p>The first run of each "
                     "condition, in an empty folder: its results are byte for byte those of the sweep's run.</p>\n";
  for (const auto& condition : plan.conditions) {
    const PlannedRun* first = nullptr;
    // The first match in plan order is the run whose seed, length and start position are used
    // below.
    for (const auto& run : plan.runs) {
      if (run.condition == condition.number) {
        first = &run;
        break;
      }
    }
    // A condition without a planned run gets no block.
    if (first == nullptr) continue;
    const std::string number = std::to_string(condition.number);
    std::string commands;
    std::string pattern = condition.pattern;
    // With a pattern file of its own the condition needs only the second command; otherwise the
    // pattern has to be generated first.
    if (pattern.empty()) {
      const std::string channel = plan.factor(condition, "channel");
      commands = "quillon-pattern generate --model " + q(channel);
      // The wcdma model is described by its link options, the other channels by a bit error rate.
      if (channel == "wcdma") {
        commands += link_options_text(plan, condition);
      } else {
        commands += " --ber " + q(plan.factor(condition, "ber"));
      }
      if (channel == "gilbert-elliott") {
        commands += " --mean-burst " + q(plan.factor(condition, "mean_burst_bits"));
        // This option is given only when the plan sets it; the mean burst is always passed for
        // this channel.
        const std::string bad = plan.factor(condition, "bad_ber");
        if (!bad.empty()) commands += " --bad-ber " + q(bad);
      }
      // The pattern the run had: a run that reached the end of its first one was made again on a longer one.
      const RunRecord& result = (*c.results)[static_cast<std::size_t>(first->number - 1)];
      // A recorded length of 0 means the result has none, and the planned length is used. The
      // result is looked up by run number, not by condition.
      const std::int64_t bytes = result.pattern_bytes > 0 ? result.pattern_bytes : first->pattern_bytes;
      commands += " --seed " + std::to_string(first->seed) + " --bytes " + std::to_string(bytes) +
                  " -o pattern.bin\n";
      // The second command reads what the first one writes, so both must run in the same folder
      // and in this order.
      pattern = "pattern.bin";
    }
    // The start position belongs to the run as much as the seed does; without it the same pattern
    // would be read from another place.
    commands += "quillon " + q(c.directory + "/" + condition.parameter_file) + " -e " + q(pattern) + " -i " +
                q(condition.input) + " -o output.rtp -p " + std::to_string(first->start_position) + "\n";
    text += "<div id=\"reproduce-" + number + "\">\n<h3>condition " + number + ": " +
            h(condition_name(plan, condition)) + " (run " + std::to_string(first->number) + ")</h3>\n<pre>" +
            h(commands) + "</pre>\n</div>\n";
  }
  return text + "</section>\n";
}

std::string snapshots_html(const ReportContent& c) {
  // Nothing at all is returned here, not even a heading, since 0 means that no condition was
  // chosen.
  if (c.snapshots.empty() || c.worst_condition <= 0) return "";
  const Condition& worst = c.plan->conditions[static_cast<std::size_t>(c.worst_condition - 1)];
  std::string text = "<section id=\"snapshots\" class=\"snapshots\">\n<h2>Worst frames</h2>\n<p>The snapshots of the "
                     "worst condition, " + std::to_string(worst.number) + " (" + h(condition_name(*c.plan, worst)) +
                     "), as quillon-video left them in its runs.</p>\n";
  for (const Snapshot& snapshot : c.snapshots) {
    // The picture is embedded in the page, so the report can be moved without its sweep directory.
    // Base64 digits need no escaping in an attribute, unlike the name.
    text += "<figure><img alt=\"" + h(snapshot.name) + "\" src=\"data:image/png;base64," + base64(snapshot.png) +
            "\"><figcaption>" + h(snapshot.name) + "</figcaption></figure>\n";
  }
  return text + "</section>\n";
}

}  // namespace quillon::sweep
