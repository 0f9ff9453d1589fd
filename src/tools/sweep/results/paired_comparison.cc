// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/paired_comparison.h"

#include <algorithm>
#include <map>

#include "tools/sweep/files/csv.h"
#include "tools/sweep/results/condition_summary.h"

namespace quillon::sweep {

namespace {

// A condition's factors (or their names) without the compared one.
std::vector<std::string> others(const std::vector<std::string>& factors, int position) {
  // The position must lie within the factors, as erase accepts no other iterator.
  std::vector<std::string> rest = factors;
  rest.erase(rest.begin() + position);
  return rest;
}

// Indexes the baseline runs by replication, then lets each compared run look up its partner there.
// Each figure collects its differences in a column of its own, and summarise turns every column
// into one entry of the result. The sign is compared minus baseline: 0.03 against 0.05 enters as
// -0.02.
PairedDifference difference(const Plan& plan, const std::vector<const RunRecord*>& baseline,
                            const std::vector<const RunRecord*>& compared, double confidence) {
  PairedDifference pair;
  pair.baseline_condition = baseline.empty() ? 0 : baseline.front()->run.condition;
  pair.condition = compared.empty() ? 0 : compared.front()->run.condition;
  std::map<std::int64_t, const RunRecord*> by_replication;
  for (const RunRecord* result : baseline) by_replication[result->run.replication] = result;
  const std::size_t figures = result_figure_names(plan).size();
  std::vector<std::vector<double>> values(figures);
  for (const RunRecord* result : compared) {
    const auto other = by_replication.find(result->run.replication);
    // A replication counts only when both runs exist and succeeded; a lone run has nothing to be
    // subtracted from.
    if (other == by_replication.end() || !result->succeeded || !other->second->succeeded) continue;
    for (std::size_t f = 0; f < figures; ++f) {
      const auto& a = result->figures[f];
      const auto& b = other->second->figures[f];
      // A value missing on either side drops the pair for this figure alone, so the sample counts
      // may differ from figure to figure.
      if (a && b) values[f].push_back(a->value - b->value);
    }
  }
  for (const auto& column : values) pair.figures.push_back(summarise(column, confidence));
  return pair;
}

}  // namespace

bool compare_conditions(const Plan& plan, const std::vector<RunRecord>& results,
                        const std::string& factor, double confidence,
                        std::vector<PairedDifference>* differences, std::string* error) {
  // The position found among the factor names also picks the value out of each condition's
  // factors, so both lists must keep the same order.
  const int position = plan.factor_position(factor);
  if (position < 0) {
    std::string names;
    for (const auto& name : plan.factor_names) names += (names.empty() ? "" : ", ") + name;
    *error = "--by " + factor + ": the sweep has no such factor (its factors: " + names + ")";
    return false;
  }
  // The conditions by the other factors, in condition order, each with its runs.
  std::map<std::vector<std::string>, std::vector<int>> groups;
  // The map sorts its keys as text, which would put "10" before "2"; this list keeps the order in
  // which the plan first names each combination.
  std::vector<std::vector<std::string>> order;
  for (const auto& condition : plan.conditions) {
    // Suppose conditions 1 to 4 are (a, x), (a, y), (b, x) and (b, y). Comparing by the second
    // factor gives the group {1, 2} under a and {3, 4} under b.
    auto& group = groups[others(condition.factors, position)];
    // An empty group means that its key is new, so this test has to come before the push_back.
    if (group.empty()) order.push_back(others(condition.factors, position));
    group.push_back(condition.number);
  }
  // Looks at one group on behalf of all, which holds as long as the plan crosses each value of the
  // factor with every combination of the others. The plan must have at least one condition.
  if (groups.begin()->second.size() < 2) {
    *error = "--by " + factor + ": the factor has one value only, so there is nothing to compare";
    return false;
  }
  std::vector<std::vector<const RunRecord*>> runs(plan.conditions.size());
  // Condition numbers count from 1, hence the subtraction. The pointers lead into the caller's
  // results and are not kept beyond this call, since a PairedDifference holds only numbers.
  for (const auto& result : results) runs[static_cast<std::size_t>(result.run.condition - 1)].push_back(&result);
  differences->clear();
  for (const auto& key : order) {
    const std::vector<int>& group = groups[key];
    // The first condition of the group is the baseline for the rest: {1, 2, 3} yields 2 against 1
    // and 3 against 1, but not 3 against 2.
    for (std::size_t i = 1; i < group.size(); ++i) {
      differences->push_back(difference(plan, runs[static_cast<std::size_t>(group[0] - 1)],
                                        runs[static_cast<std::size_t>(group[i] - 1)], confidence));
    }
  }
  return true;
}

std::string comparison_csv_text(const Plan& plan, const std::string& factor,
                                const std::vector<PairedDifference>& differences, const std::string& percent) {
  // The factor must belong to the plan, as compare_conditions makes sure, because the position is
  // used at once to erase and to index.
  const int position = plan.factor_position(factor);
  std::vector<std::string> header = others(plan.factor_names, position);
  // Header and rows are built separately and must stay in step: other factors, baseline value,
  // compared value, pairs, then four columns per figure in the order of result_figure_names.
  header.insert(header.end(), {factor + "_baseline", factor, "pairs"});
  for (const auto& name : result_figure_names(plan)) {
    header.insert(header.end(), {name + "_diff_mean", name + "_diff_stddev", name + "_diff_ci" + percent + "_low",
                                 name + "_diff_ci" + percent + "_high"});
  }
  std::string text = csv_line(header) + "\n";
  for (const auto& pair : differences) {
    const Condition& baseline = plan.conditions[static_cast<std::size_t>(pair.baseline_condition - 1)];
    const Condition& condition = plan.conditions[static_cast<std::size_t>(pair.condition - 1)];
    // Taking the other factors from either condition gives the same text, since both come from one
    // group.
    std::vector<std::string> row = others(condition.factors, position);
    const std::size_t place = static_cast<std::size_t>(position);
    row.insert(row.end(), {baseline.factors[place], condition.factors[place],
                           std::to_string(pair.figures.empty() ? 0 : pair.figures.front().samples)});
    for (const auto& f : pair.figures) {
      row.insert(row.end(), {number_text(f.mean), number_text(f.stddev), number_text(f.ci95_low),
                             number_text(f.ci95_high)});
    }
    text += csv_line(row) + "\n";
  }
  return text;
}

void print_comparison_table(std::FILE* out, const Plan& plan, const std::string& factor,
                            const std::vector<PairedDifference>& differences, const std::string& y,
                            const std::string& percent) {
  const int position = plan.factor_position(factor);
  // The name y must be one of the plan's figures, as its index goes straight into pair.figures
  // below.
  const std::size_t y_index = static_cast<std::size_t>(result_figure_index(plan, y));
  std::vector<std::vector<std::string>> table = {
      others(plan.factor_names, position)};
  table[0].insert(table[0].end(), {factor, "pairs", y + " difference", percent + "% confidence interval"});
  for (const auto& pair : differences) {
    const Condition& baseline = plan.conditions[static_cast<std::size_t>(pair.baseline_condition - 1)];
    const Condition& condition = plan.conditions[static_cast<std::size_t>(pair.condition - 1)];
    std::vector<std::string> row = others(condition.factors, position);
    const std::size_t place = static_cast<std::size_t>(position);
    const FigureSummary& f = pair.figures[y_index];
    // %.6g writes at most 13 characters, as in -1.23457e-308, so both buffers have room to spare.
    char mean[32];
    char interval[80];
    std::snprintf(mean, sizeof mean, "%.6g", f.mean);
    std::snprintf(interval, sizeof interval, "[%.6g, %.6g]", f.ci95_low, f.ci95_high);
    // The cell shows the direction of the subtraction: a baseline of 6 and a compared value of 12
    // read "12 - 6".
    row.insert(row.end(), {condition.factors[place] + " - " + baseline.factors[place], std::to_string(f.samples),
                           mean, interval});
    table.push_back(row);
  }
  print_columns(out, table);
}

}  // namespace quillon::sweep
