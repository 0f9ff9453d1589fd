/*
 * Condenses the results of a sweep into one summary per condition and renders them as CSV or as a
 * text table. summarise_conditions sorts run results into their conditions, collects figure values
 * and the pattern stretches read, and passes the stretches to count_overlapping. Both renderers
 * take the summaries it returns and look up factors by condition number, so the same plan must be
 * given to all of them. Condition numbers start at 1 and must match the position in
 * plan.conditions.
 */
#include "tools/sweep/condition_summary.h"

#include <algorithm>

#include "tools/sweep/csv.h"

namespace quillon::sweep {

namespace {

using Stretch = std::pair<std::int64_t, std::int64_t>;  // [begin, end) without wrapping

// The one or two plain stretches a stretch of the circular pattern covers.
std::vector<Stretch> unwrap(std::int64_t start, std::int64_t bytes, std::int64_t length) {
  // A run that read the whole length or more covers everything wherever it began. Otherwise start
  // must lie in [0, length): with length 100, start 95 and 10 bytes, end is 105, giving [95, 100)
  // and [0, 5).
  if (bytes >= length) return {{0, length}};
  const std::int64_t end = start + bytes;
  if (end <= length) return {{start, end}};
  return {{start, length}, {0, end - length}};
}

}  // namespace

// Sorted by their beginnings, the pieces that begin before a piece ends are a
// prefix, and the piece meets one of another run when the latest end in that
// prefix among the other runs' pieces lies beyond its beginning: the two
// latest ends of different runs in each prefix answer for every run.
int count_overlapping(const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches, std::int64_t length) {
  struct Piece {
    Stretch stretch;
    std::size_t run;
  };
  std::vector<Piece> pieces;
  for (std::size_t run = 0; run < stretches.size(); ++run) {
    const auto& [start, bytes] = stretches[run];
    for (const Stretch& piece : unwrap(start, std::max<std::int64_t>(bytes, 0), length)) pieces.push_back({piece, run});
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.stretch.first < b.stretch.first; });
  struct End {
    std::int64_t end = INT64_MIN;
    std::size_t run = SIZE_MAX;
  };
  struct Latest {
    End first;   // the latest end in the prefix
    End second;  // the latest end of another run than first's
  };
  // latest[k] describes the first k pieces, so latest[0] is the empty prefix and the array needs
  // one entry more than there are pieces.
  std::vector<Latest> latest(pieces.size() + 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Latest next = latest[k];
    const End piece{pieces[k].stretch.second, pieces[k].run};
    // The run of first is tested before the ends, so that one run cannot fill both places and hide
    // its neighbour. When another run takes the lead, the old first becomes second, since it is
    // then the latest end of a different run.
    if (piece.run == next.first.run) {
      next.first.end = std::max(next.first.end, piece.end);
    } else if (piece.end > next.first.end) {
      next.second = next.first;
      next.first = piece;
    } else if (piece.end > next.second.end) {
      next.second = piece;
    }
    latest[k + 1] = next;
  }
  std::vector<bool> meets(stretches.size(), false);
  for (const Piece& piece : pieces) {
    // Two stretches meet when each begins before the other ends.
    const auto before_end = std::partition_point(pieces.begin(), pieces.end(), [&](const Piece& other) {
      return other.stretch.first < piece.stretch.second;
    });
    const Latest& prefix = latest[static_cast<std::size_t>(before_end - pieces.begin())];
    // A piece must not meet its own run, so second answers when first is its own: above, 11 > 10
    // marks the run. For [50, 60) the other end is 20, which is not beyond 50. Without another run
    // the end is INT64_MIN and marks nothing. The strict comparison leaves pieces that merely
    // touch apart.
    const std::int64_t other_end = prefix.first.run != piece.run ? prefix.first.end : prefix.second.end;
    if (other_end > piece.stretch.first) meets[piece.run] = true;
  }
  // Flags are kept by run, so a run split in two at the pattern's end counts once.
  return static_cast<int>(std::count(meets.begin(), meets.end(), true));
}

std::vector<ConditionSummary> summarise_conditions(const Plan& plan, const std::vector<RunResult>& results) {
  std::vector<ConditionSummary> summaries(plan.conditions.size());
  std::vector<std::vector<Stretch>> stretches(plan.conditions.size());
  const std::size_t figures = result_figure_names(plan).size();
  std::vector<std::vector<std::vector<double>>> values(plan.conditions.size(),
                                                        std::vector<std::vector<double>>(figures));
  for (const auto& result : results) {
    const std::size_t c = static_cast<std::size_t>(result.run.condition - 1);
    ConditionSummary& summary = summaries[c];
    ++summary.runs;
    // A negative count keeps the run out of the pattern columns. This comes before the success
    // check, so a failed run that read part of the pattern still counts towards overlap and
    // wrapping.
    if (result.pattern_bytes_read >= 0) {
      summary.pattern_bytes_read_max = std::max(summary.pattern_bytes_read_max, result.pattern_bytes_read);
      if (result.wrapped) ++summary.wrapped_runs;
      if (!plan.conditions[c].pattern.empty()) {
        stretches[c].push_back({result.run.start_position, result.pattern_bytes_read});
      }
    }
    if (!result.succeeded) continue;
    ++summary.succeeded;
    for (std::size_t f = 0; f < figures; ++f) {
      // A figure the run lacks is left out rather than taken as zero, so the sample count can
      // differ between figures of one condition.
      if (result.figures[f]) values[c][f].push_back(result.figures[f]->value);
    }
  }
  for (std::size_t c = 0; c < summaries.size(); ++c) {
    summaries[c].condition = plan.conditions[c].number;
    for (std::size_t f = 0; f < figures; ++f) summaries[c].figures.push_back(summarise(values[c][f]));
    if (!stretches[c].empty()) {
      std::int64_t length = 0;
      for (const auto& run : plan.runs) {
        // The last matching run decides the length, so runs of one condition must share a pattern
        // length.
        if (run.condition == summaries[c].condition) length = run.pattern_bytes;
      }
      summaries[c].overlapping_runs = count_overlapping(stretches[c], length);
    }
  }
  return summaries;
}

std::string summary_csv_text(const Plan& plan, const std::vector<ConditionSummary>& summaries) {
  std::vector<std::string> header = {"condition"};
  header.insert(header.end(), plan.factor_names.begin(), plan.factor_names.end());
  // The rows below must add their cells in this same order. With two factors and three figures a
  // line has 1 + 2 + 5 + 3 * 5 = 23 cells.
  header.insert(header.end(), {"runs", "succeeded", "overlapping_runs", "wrapped_runs", "pattern_bytes_read_max"});
  for (const auto& name : result_figure_names(plan)) {
    for (const char* statistic : {"_n", "_mean", "_stddev", "_ci95_low", "_ci95_high"}) header.push_back(name + statistic);
  }
  std::string text = csv_line(header) + "\n";
  for (const auto& s : summaries) {
    std::vector<std::string> row = {std::to_string(s.condition)};
    const auto& factors = plan.conditions[static_cast<std::size_t>(s.condition - 1)].factors;
    row.insert(row.end(), factors.begin(), factors.end());
    row.insert(row.end(), {std::to_string(s.runs), std::to_string(s.succeeded), std::to_string(s.overlapping_runs),
                           std::to_string(s.wrapped_runs), std::to_string(s.pattern_bytes_read_max)});
    for (const auto& f : s.figures) {
      row.insert(row.end(), {std::to_string(f.samples), number_text(f.mean), number_text(f.stddev),
                             number_text(f.ci95_low), number_text(f.ci95_high)});
    }
    text += csv_line(row) + "\n";
  }
  return text;
}

void print_summary_table(std::FILE* out, const Plan& plan, const std::vector<RunResult>& results,
                         const std::vector<ConditionSummary>& summaries, const std::string& y) {
  const int failures = count_failures(results);
  std::fprintf(out, "%zu conditions, %zu runs, %zu succeeded, %d failed\n\n", plan.conditions.size(),
               results.size(), results.size() - static_cast<std::size_t>(failures), failures);
  // The index is used on every summary's figures without a further check, so y must name a figure
  // of the plan.
  const std::size_t y_index = static_cast<std::size_t>(result_figure_index(plan, y));
  // One row of words per condition under a heading, each column as wide as its widest word.
  std::vector<std::vector<std::string>> table = {{"condition"}};
  table[0].insert(table[0].end(), plan.factor_names.begin(), plan.factor_names.end());
  table[0].insert(table[0].end(), {"runs", y + " mean", "95% confidence interval"});
  int overlapping = 0;
  int wrapped = 0;
  for (const auto& s : summaries) {
    std::vector<std::string> row = {std::to_string(s.condition)};
    const auto& factors = plan.conditions[static_cast<std::size_t>(s.condition - 1)].factors;
    row.insert(row.end(), factors.begin(), factors.end());
    const FigureSummary& f = s.figures[y_index];
    char mean[32];
    char interval[80];
    // Six significant digits take at most 13 characters, such as -1.23457e-308, so both buffers
    // have ample room.
    std::snprintf(mean, sizeof mean, "%.6g", f.mean);
    std::snprintf(interval, sizeof interval, "[%.6g, %.6g]", f.ci95_low, f.ci95_high);
    // The "runs" column shows the samples behind this mean, which can be fewer than the runs the
    // condition had.
    row.insert(row.end(), {std::to_string(f.samples), mean, interval});
    table.push_back(row);
    overlapping += s.overlapping_runs;
    wrapped += s.wrapped_runs;
  }
  std::vector<std::size_t> widths(table[0].size(), 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cells are padded to the column width plus two spaces: "1" under "condition" gets 9 - 1 + 2
      // = 10. The last cell gets none, so lines have no trailing blanks.
      line += row[c] + (c + 1 < row.size() ? std::string(widths[c] - row[c].size() + 2, ' ') : "");
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (overlapping > 0) {
    std::fprintf(out,
                 "\n%d runs read stretches of their pattern that other runs of their condition read too: they are "
                 "not independent replications, so the confidence intervals are too narrow (replicate by seed "
                 "with a generated channel instead)\n",
                 overlapping);
  }
  if (wrapped > 0) {
    // The overlap note already begins with a blank line, so this one adds its own only when it
    // stands alone.
    std::fprintf(out, "%s%d runs went round the end of their pattern and read some of its bits twice\n",
                 overlapping > 0 ? "" : "\n", wrapped);
  }
}

}  // namespace quillon::sweep
