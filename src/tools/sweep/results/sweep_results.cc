// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/sweep_results.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "quillon/simulation.h"
#include "tools/common/cli.h"
#include "tools/sweep/execute/run_job.h"
#include "tools/sweep/files/csv.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_settings.h"

namespace quillon::sweep {

// The status lines "NAME VALUE" are the figures of the run (see run_job.h).
Figures statistics_in_status(const std::string& status) {
  // One slot per figure_specs() entry; a figure the status doesn't name keeps an empty slot, which
  // all_figures_present() can then tell from a written nan.
  Figures figures(figure_specs().size());
  // The first line holds the outcome and is skipped. Without a newline, find() gives npos, and
  // npos + 1 wraps round to 0, so the whole text is read instead.
  std::istringstream lines(status.substr(status.find('\n') + 1));
  std::string name;
  std::string word;
  // Words are taken in pairs regardless of line ends, so each value must be exactly one word; a
  // two-word value would shift every pair after it.
  while (lines >> name >> word) {
    const int index = figure_index(name);
    // The same status text also carries the job's own figures. They are not in figure_specs(), so
    // they are passed over here and picked up by read_job_figures().
    if (index < 0) continue;
    const double value = word == "nan" || word == "-nan" ? std::nan("") : std::strtod(word.c_str(), nullptr);
    figures[static_cast<std::size_t>(index)] = FigureValue{word, value};
  }
  return figures;
}

namespace {

// Reads the job's "NAME VALUE" lines into the stream figures and the pattern length.
void read_job_figures(const std::string& text, const std::vector<std::string>& names,
                      RunRecord* result) {
  // The job's figures follow the statistics figures: if figure_specs() had 20 entries, names[2]
  // would go to slot 22. The caller must already have sized result->figures for both groups.
  const std::size_t first = figure_specs().size();
  std::istringstream lines(text);
  std::string name;
  std::string word;
  while (lines >> name >> word) {
    if (name == "pattern_bytes") {
      std::int64_t bytes = 0;
      // A word that does not parse as an integer leaves the length that read_result() took from
      // the plan.
      if (parse_integer(word, &bytes)) result->pattern_bytes = bytes;
      continue;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name != names[i]) continue;
      const double value = word == "nan" ? std::nan("") : std::strtod(word.c_str(), nullptr);
      result->figures[first + i] = FigureValue{word, value};
    }
  }
}

// How much of its pattern the run read, and whether it went round its end.
void pattern_use(const Condition& condition, RunRecord* result) {
  // "bits_total" has to stay a name in figure_specs(): the index is not checked, and a -1 cast to
  // size_t would point far outside the vector.
  const auto& bits = result->figures[static_cast<std::size_t>(figure_index("bits_total"))];
  // Written as a negated >= so that nan is turned away as well as negative values.
  // pattern_bytes_read then stays at -1, which runs_csv_text() shows as an empty cell.
  if (!bits || !(bits->value >= 0)) return;
  // A byte that was begun counts as read: 12001 bits are 1500.125 bytes and give 1501.
  result->pattern_bytes_read = static_cast<std::int64_t>(std::ceil(bits->value / 8.0));
  // A generated pattern is read from its first byte, so the run's start position counts only for a
  // pattern file. With 1000 pattern bytes and start 900, reading 100 bytes ends exactly at the end
  // and is no wrap; reading 101 is one. A length of 0 means no wrap is reported.
  const std::int64_t start = condition.pattern.empty() ? 0 : result->run.start_position;
  result->wrapped = result->pattern_bytes > 0 && start + result->pattern_bytes_read > result->pattern_bytes;
}

// Where the video figures begin among result_figure_names(plan).
std::size_t first_video_figure(const Plan& plan) { return result_figure_names(plan).size() - plan.video_figures.size(); }

// Builds one run's record in two stages: first it collects whatever figures can be found, then it
// decides whether the run succeeded. A failed run therefore keeps the figures it did leave, and
// they still appear in its row of runs.csv.
RunRecord read_result(const std::string& sweep_directory, const Plan& plan, const PlannedRun& run,
                      const std::vector<std::string>& job_names,
                      const std::string& statistics_path) {
  RunRecord result;
  result.run = run;
  // The planned length is the starting value; a pattern_bytes line in the status replaces it.
  result.pattern_bytes = run.pattern_bytes;
  result.figures = Figures(figure_specs().size() + job_names.size());
  const Condition& condition = plan.condition_of(run);
  const std::string directory = sweep_directory + "/" + run.directory;
  std::string status;
  const bool status_known =
      read_file(directory + "/" + kRunStatusFile, &status) && parse_status_file_text(status, &result.outcome);
  std::string text;
  // Statistics are looked for only once the status has been read, so a statistics file beside a
  // missing or unreadable status does not count.
  const bool statistics_left = status_known && read_file(directory + "/" + statistics_path, &text);
  if (statistics_left) {
    const Figures statistics = parse_statistics(text);
    std::copy(statistics.begin(), statistics.end(), result.figures.begin());
  }
  // A run that kept nothing (--keep none) has its figures in its status, and no files.
  bool kept_nothing = false;
  if (status_known && !statistics_left) {
    const Figures statistics = statistics_in_status(status);
    // A single figure in the status is enough to take the run as one that kept nothing. The
    // completeness test below still demands the full set from it.
    kept_nothing = std::any_of(statistics.begin(), statistics.end(), [](const auto& f) { return f.has_value(); });
    std::copy(statistics.begin(), statistics.end(), result.figures.begin());
  }
  if (status_known) read_job_figures(status, job_names, &result);
  // Has to come after both sources are in: bits_total arrives with the statistics, and
  // pattern_bytes with the job's lines.
  pattern_use(condition, &result);
  // The tests run from the most basic failure to the most specific, and the first that applies
  // supplies the error text. Each later branch relies on the earlier ones: a missing statistics
  // file, for instance, is reported only for a run whose outcome was a success.
  if (!status_known) {
    std::string job_text;
    read_file(directory + "/" + kRunJobErrorsFile, &job_text);
    const std::string line = last_error_line(job_text);
    result.error = "the run did not finish (no status in " + run.directory + "/" + kRunStatusFile + ")" +
                   (line.empty() ? "" : ": " + line);
  } else if (!result.outcome.succeeded()) {
    std::string stderr_text;
    read_file(directory + "/" + kRunStderrFile, &stderr_text);
    const std::string line = last_error_line(stderr_text);
    result.error = result.outcome.describe() + (line.empty() ? "" : ": " + line);
  } else if (!statistics_left && !kept_nothing) {
    result.error = "the run left no statistics file " + run.directory + "/" + statistics_path;
  } else if (!all_figures_present(Figures(result.figures.begin(), result.figures.begin() + figure_specs().size()))) {
    result.error = "the statistics file " + run.directory + "/" + statistics_path + " lacks figures";
  } else if (struct stat values {}; !kept_nothing && (::stat((directory + "/" + kSummaryPath).c_str(), &values) != 0 ||
                                                      values.st_size == 0)) {
    // A complete run appends its three values: without them it did not end as one.
    result.error = "the run appended nothing to " + run.directory + "/" + kSummaryPath;
  } else {
    // The one place where a record becomes a success; all the other branches leave the default
    // false and set error.
    result.succeeded = true;
    // An evaluation that failed leaves no video figure in the status.
    result.video_failed = plan.has_video() && std::none_of(result.figures.begin() + static_cast<std::ptrdiff_t>(first_video_figure(plan)),
                                                           result.figures.end(), [](const auto& f) { return f.has_value(); });
  }
  return result;
}

}  // namespace

// This order is the contract for RunRecord::figures and for the last columns of runs.csv: slot i
// of a record belongs to name i here. read_result() sizes and fills the slots to match, so a
// change of order must be made in both.
std::vector<std::string> result_figure_names(const Plan& plan) {
  std::vector<std::string> names;
  for (const auto& figure : figure_specs()) names.push_back(figure.name);
  for (const auto& name : job_figure_names(plan)) names.push_back(name);
  return names;
}

// The name list is rebuilt on every call, so a caller that goes through many records should look
// the index up once and keep it.
int result_figure_index(const Plan& plan, const std::string& name) {
  const auto names = result_figure_names(plan);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Gives one record per planned run, in plan order, including runs that left nothing behind; those
// come back as failures.
std::vector<RunRecord> read_results(const std::string& sweep_directory, const Plan& plan) {
  std::vector<RunRecord> results;
  const std::vector<std::string> job_names = job_figure_names(plan);
  // Each condition's statistics file name, read once from its parameter file.
  std::vector<std::string> statistics_paths;
  for (const auto& condition : plan.conditions) {
    std::string parameters;
    // The result is not tested, because every condition must add exactly one entry to
    // statistics_paths, even when its file cannot be read. Skipping one would shift the paths of
    // all later conditions.
    read_file(sweep_directory + "/" + condition.parameter_file, &parameters);
    statistics_paths.push_back(read_run_parameters(parameters).general.statistics_path);
  }
  for (const auto& run : plan.runs) {
    // Condition numbers start at 1, so condition 3 uses statistics_paths[2].
    results.push_back(read_result(sweep_directory, plan, run, job_names,
                                  statistics_paths[static_cast<std::size_t>(run.condition - 1)]));
  }
  return results;
}

std::string number_text(double value) {
  // Handled apart because printf may write a nan with a sign, as "-nan". For other values ten
  // significant digits are kept: 1.0 / 3 becomes 0.3333333333.
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string runs_csv_text(const Plan& plan, const std::vector<RunRecord>& results) {
  // The first condition decides for the whole table whether the column is seed or start_position,
  // as there is one header for all rows. A plan without conditions gets start_position.
  const bool generated = !plan.conditions.empty() && plan.conditions.front().pattern.empty();
  std::vector<std::string> header = {"run", "condition"};
  header.insert(header.end(), plan.factor_names.begin(), plan.factor_names.end());
  header.insert(header.end(), {"replication", generated ? "seed" : "start_position", "pattern_bytes",
                               "pattern_bytes_read", "wrapped", "exit_status", "error"});
  const std::vector<std::string> names = result_figure_names(plan);
  header.insert(header.end(), names.begin(), names.end());
  std::string text = csv_line(header) + "\n";
  for (const auto& result : results) {
    const PlannedRun& run = result.run;
    std::vector<std::string> row = {std::to_string(run.number), std::to_string(run.condition)};
    const auto& factors = plan.condition_of(run).factors;
    row.insert(row.end(), factors.begin(), factors.end());
    // These cells must stay in step with the header above, as nothing ties a cell to its column
    // but its position.
    row.insert(row.end(), {std::to_string(run.replication),
                           generated ? std::to_string(run.seed) : std::to_string(run.start_position),
                           std::to_string(result.pattern_bytes),
                           result.pattern_bytes_read < 0 ? "" : std::to_string(result.pattern_bytes_read),
                           result.pattern_bytes_read < 0 ? "" : (result.wrapped ? "yes" : "no"),
                           result.outcome.column_text(), result.error});
    // The text is written as the run gave it, not reformatted from the parsed number, and an empty
    // slot still adds a cell so that later columns keep their places.
    for (const auto& figure : result.figures) row.push_back(figure ? figure->text : "");
    text += csv_line(row) + "\n";
  }
  return text;
}

// These runs also count as succeeded, so they are not part of count_failures().
int count_video_failures(const std::vector<RunRecord>& results) {
  int failures = 0;
  for (const auto& result : results) failures += result.video_failed ? 1 : 0;
  return failures;
}

int count_failures(const std::vector<RunRecord>& results) {
  int failures = 0;
  for (const auto& result : results) failures += result.succeeded ? 0 : 1;
  return failures;
}

void warn_of_failures(const std::vector<RunRecord>& results) {
  // Runs that never finished (an interrupted sweep) are counted in one line
  // when there are many: each would say the same.
  constexpr int kListedUnfinished = 3;
  std::vector<int> unfinished;
  for (const auto& result : results) {
    if (!result.succeeded && result.outcome.kind == RunOutcome::Kind::kNotRun) unfinished.push_back(result.run.number);
  }
  // Three unfinished runs still get a warning each; from four on they share one.
  const bool summarised = static_cast<int>(unfinished.size()) > kListedUnfinished;
  if (summarised) {
    std::string numbers;
    // Runs 4, 5, 6, 7 and 9 give "5 runs did not finish (runs 4, 5, 6, ... 9)". back() exists
    // because this block needs more than three entries.
    for (std::size_t i = 0; i < unfinished.size() && i < kListedUnfinished; ++i) {
      numbers += std::to_string(unfinished[i]) + ", ";
    }
    tools::warn(std::to_string(unfinished.size()) + " runs did not finish (runs " + numbers + "... " +
                std::to_string(unfinished.back()) + "); --resume makes them");
  }
  for (const auto& result : results) {
    // Runs that failed in another way are still listed one by one, whether or not the unfinished
    // ones were summed up.
    if (result.succeeded || (summarised && result.outcome.kind == RunOutcome::Kind::kNotRun)) continue;
    tools::warn("run " + std::to_string(result.run.number) + " (condition " + std::to_string(result.run.condition) +
                ", replication " + std::to_string(result.run.replication) + ") failed: " + result.error);
  }
}

bool append_data_txt(const std::string& sweep_directory, const std::vector<RunRecord>& results,
                     const std::string& data_txt_path, std::string* error) {
  std::string values;
  for (const auto& result : results) {
    std::string text;
    // A run without the file adds nothing and is no error. Success is not asked for, so a failed
    // run that did write values contributes them too.
    if (read_file(sweep_directory + "/" + result.run.directory + "/" + kSummaryPath, &text)) values += text;
  }
  // Append mode keeps what the file already holds and creates it when absent; calling this twice
  // for the same results adds the values twice.
  std::FILE* file = std::fopen(data_txt_path.c_str(), "ab");
  if (file == nullptr) {
    *error = "cannot open " + data_txt_path + " for appending: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(values.data(), 1, values.size(), file) == values.size();
  // fclose() flushes the buffer, so a full disk may show up only here. It is called before either
  // result is tested, so the file is closed after a short write too.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot append to " + data_txt_path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quillon::sweep
