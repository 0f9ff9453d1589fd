// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/condition_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tools/common/cli.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/files/csv.h"

namespace quillon::sweep {

namespace {

using Stretch = std::pair<std::int64_t, std::int64_t>;  // [begin, end) without wrapping

// The one or two plain stretches a stretch of the circular pattern covers.
std::vector<Stretch> unwrap(std::int64_t start, std::int64_t bytes, std::int64_t length) {
  // A read of the whole pattern or more covers every byte wherever it began, so the start no
  // longer matters. Past this line bytes < length, which keeps the two pieces of a wrapped stretch
  // from meeting each other.
  if (bytes >= length) return {{0, length}};
  const std::int64_t end = start + bytes;
  // Ending exactly at the pattern's end is no wrap; <= avoids an empty second piece. With length
  // 100, start 90 and 10 bytes give [90, 100), while 20 bytes give [90, 100) and [0, 10). The
  // start is expected to lie in [0, length).
  if (end <= length) return {{start, end}};
  return {{start, length}, {0, end - length}};
}

// The values a figure can take, where they are known: a proportion lies in
// [0, 1], a count, bitrate or delay is not negative, PSNR is capped at 100 dB.
std::optional<Interval> possible_range(const std::string& name) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Proportions have to be tested first: the next rule gives every figure without the video_
  // prefix a range with no upper limit, and the limit of 1 would be lost.
  for (const auto& proportion : pooled_proportions()) {
    if (name == proportion.figure) return Interval{0, 1};
  }
  if (name.rfind("video_", 0) != 0) return Interval{0, kInfinity};
  if (name.find("psnr") != std::string::npos) return Interval{0, 100};
  if (name.find("ssim") != std::string::npos) return Interval{-1, 1};
  if (name.rfind("video_frames", 0) == 0) return Interval{0, kInfinity};
  // A video figure that matches none of the rules has no known range, so its interval is never
  // reported as leaving one.
  return std::nullopt;
}

// The intervals that the choice puts in place of, or beside, the t interval.
void apply_interval_choice(const Plan& plan, const std::vector<std::vector<double>>& values, const IntervalChoice& choice,
                           ConditionSummary* summary) {
  const auto names = result_figure_names(plan);
  if (choice.method == IntervalMethod::kBootstrap) {
    // Replaces the bounds summarise() put in the figure, so the figures must be filled before this
    // is called. The fields keep their ci95 names whatever the confidence. The 64-bit seed goes in
    // as two words, low one first: 4294967303 becomes 7 and 1. Since the figure's index is part of
    // the seed, reordering the figures changes the draws.
    for (std::size_t f = 0; f < values.size(); ++f) {
      // Each condition and figure has its own stream of draws, whatever else the sweep holds.
      const std::vector<std::uint32_t> seed = {static_cast<std::uint32_t>(choice.seed),
                                               static_cast<std::uint32_t>(choice.seed >> 32),
                                               static_cast<std::uint32_t>(summary->condition),
                                               static_cast<std::uint32_t>(f)};
      const Interval interval = bootstrap_mean_interval(values[f], choice.confidence, choice.resamples, seed);
      summary->figures[f].ci95_low = interval.low;
      summary->figures[f].ci95_high = interval.high;
    }
  }
  if (choice.method == IntervalMethod::kWilson) {
    // Pushes one entry per proportion, in pooled_proportions() order, because the CSV and the
    // table look them up by pooled_index(). The t interval in the figures stays as it is. The plan
    // must have both count figures of each proportion, as their indices are used unchecked.
    for (const auto& proportion : pooled_proportions()) {
      double events = 0;
      double trials = 0;
      for (double v : values[static_cast<std::size_t>(result_figure_index(plan, proportion.events))]) events += v;
      for (double v : values[static_cast<std::size_t>(result_figure_index(plan, proportion.trials))]) trials += v;
      // Pooling weights each run by its trials: 1 event in 10 and 0 in 90 give 1/100 = 0.01, where
      // the mean of the two rates would be 0.05. Without trials there is no proportion, and NaN
      // says so.
      summary->pooled.push_back(trials > 0 ? events / trials : std::numeric_limits<double>::quiet_NaN());
      summary->wilson.push_back(wilson_interval(events, trials, choice.confidence));
    }
  }
  // Only the t interval is compared with the figure's range; with the other methods out_of_range
  // stays empty, and so does the CSV column made from it.
  if (choice.method != IntervalMethod::kStudentT) return;
  for (std::size_t f = 0; f < names.size(); ++f) {
    const std::optional<Interval> range = possible_range(names[f]);
    const FigureSummary& figure = summary->figures[f];
    // A bound equal to the limit is still inside. A packet loss rate of 0.01 with a half-width of
    // 0.02 gives [-0.01, 0.03] and is listed. A NaN bound compares false and is not.
    if (range && (figure.ci95_low < range->low || figure.ci95_high > range->high)) {
      summary->out_of_range.push_back(names[f]);
    }
  }
}

}  // namespace

// The order of this list is the order of ConditionSummary's pooled and wilson vectors. The list is
// built once, and the reference stays valid until the program ends.
const std::vector<PooledProportion>& pooled_proportions() {
  static const std::vector<PooledProportion> proportions = {
      {"bit_error_rate", "bits_in_error", "bits_total"},
      {"frame_error_rate", "frames_in_error", "frames_total"},
      {"packet_loss_rate", "packets_lost", "packets_total"},
  };
  return proportions;
}

// Sorted by their beginnings, the pieces that begin before a piece ends are a
// prefix, and the piece meets one of another run when the latest end in that
// prefix among the other runs' pieces lies beyond its beginning: the two
// latest ends of different runs in each prefix answer for every run.
int count_overlapping(const std::vector<std::pair<std::int64_t, std::int64_t>>& stretches, std::int64_t length) {
  // A wrapped run has two pieces, so each one carries its run's index: pieces of the same run must
  // not count as meeting, and a run counts once however many of its pieces meet others.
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
  // The starting values stand for "no run yet": SIZE_MAX equals no run's index, and INT64_MIN lies
  // beyond no beginning, so an empty prefix never reports a meeting.
  struct End {
    std::int64_t end = INT64_MIN;
    std::size_t run = SIZE_MAX;
  };
  struct Latest {
    End first;   // the latest end in the prefix
    End second;  // the latest end of another run than first's
  };
  // latest[k] describes the first k sorted pieces, with latest[0] for none of them; hence one
  // entry more than there are pieces.
  std::vector<Latest> latest(pieces.size() + 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Latest next = latest[k];
    const End piece{pieces[k].stretch.second, pieces[k].run};
    // A later piece of the leading run may only extend first. Letting it into second would leave
    // both ends with one run, and that run would then find no other run's end to compare with.
    if (piece.run == next.first.run) {
      next.first.end = std::max(next.first.end, piece.end);
    } else if (piece.end > next.first.end) {
      // The old leader always belongs to another run than the new one, so it can become second
      // even when the new leader was second before.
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
    // Takes the latest end that is not the piece's own. With length 100, run A reading [90, 100)
    // and [0, 10) and run B reading [5, 15): for A's [0, 10) the prefix holds two pieces, B's end
    // 15 is latest and 15 > 0, so A meets. For B the second end, 10, lies beyond 5, so B meets
    // too, and the count is 2.
    const std::int64_t other_end = prefix.first.run != piece.run ? prefix.first.end : prefix.second.end;
    if (other_end > piece.stretch.first) meets[piece.run] = true;
  }
  return static_cast<int>(std::count(meets.begin(), meets.end(), true));
}

// Goes over the results once to sort counts, stretches and figure values by condition, then over
// the conditions to work out the statistics. A condition without results still gets its summary,
// with zero runs.
std::vector<ConditionSummary> summarise_conditions(const Plan& plan,
                                                   const std::vector<RunRecord>& results,
                                                   const IntervalChoice& choice) {
  std::vector<ConditionSummary> summaries(plan.conditions.size());
  std::vector<std::vector<Stretch>> stretches(plan.conditions.size());
  const std::size_t figures = result_figure_names(plan).size();
  std::vector<std::vector<std::vector<double>>> values(plan.conditions.size(),
                                                        std::vector<std::vector<double>>(figures));
  for (const auto& result : results) {
    // Condition numbers start at 1 and serve as index plus one here, in the CSV and in the table,
    // so plan.conditions must stay in number order without gaps.
    const std::size_t c = static_cast<std::size_t>(result.run.condition - 1);
    ConditionSummary& summary = summaries[c];
    ++summary.runs;
    // Stands before the test for success, so a failed run that has a byte count still takes part
    // in the overlap and wrap counts. A negative count is left out.
    if (result.pattern_bytes_read >= 0) {
      summary.pattern_bytes_read_max = std::max(summary.pattern_bytes_read_max, result.pattern_bytes_read);
      if (result.wrapped) ++summary.wrapped_runs;
      if (!plan.conditions[c].pattern.empty()) {
        stretches[c].push_back({result.run.start_position, result.pattern_bytes_read});
      }
    }
    if (!result.succeeded) continue;
    ++summary.succeeded;
    if (result.video_failed) ++summary.video_failed;
    for (std::size_t f = 0; f < figures; ++f) {
      // A figure the run lacks adds no value, so the sample count can differ between the figures
      // of one condition.
      if (result.figures[f]) values[c][f].push_back(result.figures[f]->value);
    }
  }
  for (std::size_t c = 0; c < summaries.size(); ++c) {
    summaries[c].condition = plan.conditions[c].number;
    for (std::size_t f = 0; f < figures; ++f) summaries[c].figures.push_back(summarise(values[c][f], choice.confidence));
    apply_interval_choice(plan, values[c], choice, &summaries[c]);
    // With Wilson the caption still names Student's t, since the figures' own bounds stay t
    // intervals and the Wilson ones are held apart.
    summaries[c].interval_text =
        choice.percent_text() + " % " +
        (choice.method == IntervalMethod::kBootstrap
             ? "bootstrap percentile interval of the mean (" + std::to_string(choice.resamples) + " resamples)"
             : std::string("confidence interval of the mean (Student's t)"));
    const int mse = result_figure_index(plan, kMeanMseFigure);
    summaries[c].video_mean_mse_psnr_db = std::nan("");
    if (mse >= 0) {
      const FigureSummary& errors = summaries[c].figures[static_cast<std::size_t>(mse)];
      if (errors.samples > 0) {
        // The errors are averaged before the logarithm, with 255 as the peak value. Mean errors of
        // 6.5025 and 650.25 (40 and 20 dB) average to 328.38, which gives about 22.97 dB and not
        // 30. An error of 0 means identical pictures and gives infinity without a division by
        // zero.
        summaries[c].video_mean_mse_psnr_db =
            errors.mean == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / errors.mean);
      }
    }
    if (!stretches[c].empty()) {
      std::int64_t length = 0;
      // The stretches are measured against a single length, so the runs of a condition are taken
      // to share one pattern; the last matching run supplies it.
      for (const auto& run : plan.runs) {
        if (run.condition == summaries[c].condition) length = run.pattern_bytes;
      }
      summaries[c].overlapping_runs = count_overlapping(stretches[c], length);
    }
  }
  return summaries;
}

namespace {

// The index in pooled_proportions() of a figure, or -1.
int pooled_index(const std::string& name) {
  const auto& proportions = pooled_proportions();
  const auto found = std::find_if(proportions.begin(), proportions.end(),
                                  [&](const PooledProportion& p) { return name == p.figure; });
  return found == proportions.end() ? -1 : static_cast<int>(found - proportions.begin());
}

}  // namespace

// Header and rows are built separately and have to add the same columns in the same order under
// the same conditions; a column added to one without the other shifts every value after it.
std::string summary_csv_text(const Plan& plan, const std::vector<ConditionSummary>& summaries,
                             const IntervalChoice& choice) {
  std::vector<std::string> header = {"condition"};
  header.insert(header.end(), plan.factor_names.begin(), plan.factor_names.end());
  header.insert(header.end(), {"runs", "succeeded", "overlapping_runs", "wrapped_runs", "pattern_bytes_read_max"});
  if (plan.has_video()) header.insert(header.end(), {"video_failed", "video_mean_mse_psnr_db"});
  // The confidence is part of the column names, so a reader of the file that looks for _ci95_low
  // will not find it in a sweep summarised at 90 %.
  const std::string ci = "_ci" + choice.percent_text();
  const bool wilson = choice.method == IntervalMethod::kWilson;
  const auto names = result_figure_names(plan);
  for (const auto& name : names) {
    for (const std::string statistic : {"_n", "_mean", "_stddev"}) header.push_back(name + statistic);
    header.insert(header.end(), {name + ci + "_low", name + ci + "_high"});
    if (wilson && pooled_index(name) >= 0) {
      const std::string w = "_wilson" + choice.percent_text();
      header.insert(header.end(), {name + "_pooled", name + w + "_low", name + w + "_high"});
    }
  }
  header.insert(header.end(), {"interval", "ci_out_of_range"});
  std::string text = csv_line(header) + "\n";
  for (const auto& s : summaries) {
    std::vector<std::string> row = {std::to_string(s.condition)};
    const auto& factors = plan.conditions[static_cast<std::size_t>(s.condition - 1)].factors;
    row.insert(row.end(), factors.begin(), factors.end());
    row.insert(row.end(), {std::to_string(s.runs), std::to_string(s.succeeded), std::to_string(s.overlapping_runs),
                           std::to_string(s.wrapped_runs), std::to_string(s.pattern_bytes_read_max)});
    if (plan.has_video()) row.insert(row.end(), {std::to_string(s.video_failed), number_text(s.video_mean_mse_psnr_db)});
    for (std::size_t i = 0; i < s.figures.size(); ++i) {
      const FigureSummary& f = s.figures[i];
      row.insert(row.end(), {std::to_string(f.samples), number_text(f.mean), number_text(f.stddev),
                             number_text(f.ci95_low), number_text(f.ci95_high)});
      // Asks for the method first because the pooled and wilson vectors are empty under the
      // others. This matches the header's test for the three extra columns.
      const int pooled = wilson ? pooled_index(names[i]) : -1;
      if (pooled >= 0) {
        const auto p = static_cast<std::size_t>(pooled);
        row.insert(row.end(), {number_text(s.pooled[p]), number_text(s.wilson[p].low), number_text(s.wilson[p].high)});
      }
    }
    std::string outside;
    // Joins the names with blanks so that they fill one cell, which is empty when nothing lies
    // outside.
    for (const auto& name : s.out_of_range) outside += (outside.empty() ? "" : " ") + name;
    row.insert(row.end(), {interval_method_name(choice.method), outside});
    text += csv_line(row) + "\n";
  }
  return text;
}

void print_columns(std::FILE* out, const std::vector<std::vector<std::string>>& table) {
  // The heading row fixes the number of columns, so rows should not have more cells than it has.
  // An empty table has no widths and prints nothing.
  std::vector<std::size_t> widths(table.empty() ? 0 : table[0].size(), 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Under the heading "condition" (9 wide) the cell "12" gets 9 - 2 + 2 = 9 blanks, so the
      // next column begins at offset 11. The last cell is not padded, which keeps blanks off the
      // line's end.
      line += row[c] + (c + 1 < row.size() ? std::string(widths[c] - row[c].size() + 2, ' ') : "");
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

void print_summary_table(std::FILE* out, const Plan& plan, const std::vector<RunRecord>& results,
                         const std::vector<ConditionSummary>& summaries, const std::string& y,
                         const IntervalChoice& choice) {
  const int failures = count_failures(results);
  std::fprintf(out, "%zu conditions, %zu runs, %zu succeeded, %d failed\n\n", plan.conditions.size(),
               results.size(), results.size() - static_cast<std::size_t>(failures), failures);
  // y must name a figure of the plan: -1 would become a huge index here.
  const std::size_t y_index = static_cast<std::size_t>(result_figure_index(plan, y));
  // One row of words per condition under a heading, each column as wide as its widest word.
  std::vector<std::vector<std::string>> table = {{"condition"}};
  table[0].insert(table[0].end(), plan.factor_names.begin(), plan.factor_names.end());
  // A proportion with --interval wilson shows its pooled value and Wilson interval.
  const int pooled = choice.method == IntervalMethod::kWilson ? pooled_index(y) : -1;
  const std::string level = choice.percent_text() + "% ";
  // The last case is Wilson with a figure that is no proportion: no pooled value exists for it, so
  // the row shows the mean and t interval and the heading says so.
  const std::string heading = choice.method == IntervalMethod::kStudentT ? level + "confidence interval"
                              : pooled >= 0                               ? level + "Wilson interval"
                              : choice.method == IntervalMethod::kBootstrap ? level + "bootstrap interval"
                                                                           : level + "confidence interval (t)";
  table[0].insert(table[0].end(), {"runs", y + (pooled >= 0 ? " pooled" : " mean"), heading});
  int overlapping = 0;
  int wrapped = 0;
  for (const auto& s : summaries) {
    std::vector<std::string> row = {std::to_string(s.condition)};
    const auto& factors = plan.conditions[static_cast<std::size_t>(s.condition - 1)].factors;
    row.insert(row.end(), factors.begin(), factors.end());
    const FigureSummary& f = s.figures[y_index];
    char mean[32];
    char interval[80];
    // Meaningless when pooled is -1, but then the tests below never use it.
    const auto p = static_cast<std::size_t>(pooled);
    std::snprintf(mean, sizeof mean, "%.6g", pooled >= 0 ? s.pooled[p] : f.mean);
    std::snprintf(interval, sizeof interval, "[%.6g, %.6g]", pooled >= 0 ? s.wilson[p].low : f.ci95_low,
                  pooled >= 0 ? s.wilson[p].high : f.ci95_high);
    // The runs column holds the samples behind this figure, which can be fewer than the
    // condition's runs in summary.csv when some failed or lack the figure.
    row.insert(row.end(), {std::to_string(f.samples), mean, interval});
    table.push_back(row);
    overlapping += s.overlapping_runs;
    wrapped += s.wrapped_runs;
  }
  print_columns(out, table);
  if (overlapping > 0) {
    std::fprintf(out,
                 "\n%d runs read stretches of their pattern that other runs of their condition read too: they are "
                 "not independent replications, so the confidence intervals are too narrow (replicate by seed "
                 "with a generated channel instead)\n",
                 overlapping);
  }
  if (wrapped > 0) {
    // The overlap note already put a blank line after the table; only without it does this one
    // have to bring its own.
    std::fprintf(out, "%s%d runs went round the end of their pattern and read some of its bits twice\n",
                 overlapping > 0 ? "" : "\n", wrapped);
  }
}

void warn_of_intervals_out_of_range(const std::vector<ConditionSummary>& summaries, const std::string& y,
                                    const IntervalChoice& choice) {
  int outside = 0;
  // Adds at most 1 per condition, so the warning's number is of conditions. It stays 0 for methods
  // other than Student's t, as their out_of_range is never filled.
  for (const auto& s : summaries) outside += std::count(s.out_of_range.begin(), s.out_of_range.end(), y) > 0 ? 1 : 0;
  if (outside == 0) return;
  tools::warn("in " + std::to_string(outside) + " conditions the " + choice.percent_text() + "% t interval of " + y +
              " leaves the values it can take (reported as it is; ci_out_of_range in summary.csv names every such "
              "figure; --interval wilson or bootstrap stays inside)");
}

}  // namespace quillon::sweep
