/*
 * Turns the run directories of a sweep into a verdict per run, a summary per figure, and the files
 * and tables that report them. read_results makes one RunResult per planned run, in plan order,
 * and the other public functions that take results work from that vector. summarise_results
 * reduces it to one FigureSummary per figure, which write_summary_csv and print_summary then lay
 * out. Figures are matched by position alone: index f means figure_specs()[f] in headers, rows and
 * summaries, so the order must agree between them.
 */
#include "tools/sweep/sweep_results.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/csv.h"
#include "tools/sweep/file_names.h"

namespace quillon::sweep {

namespace {

bool write_text_file(const std::string& path, const std::string& text, std::string* error) {
  tools::AtomicOutputFile file;
  if (!file.open(path, error)) return false;
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(error);
}

}  // namespace

std::vector<RunResult> read_results(const std::string& sweep_directory, const std::vector<PlannedRun>& runs,
                                    const std::string& statistics_path) {
  std::vector<RunResult> results;
  for (const auto& run : runs) {
    RunResult result;
    result.run = run;
    const std::string directory = sweep_directory + "/" + run.directory;
    std::string text;
    bool status_known = false;
    // status_known stays false both when the status file is missing and when its text does not
    // parse, so both cases end in the same error below.
    if (read_file(directory + "/" + kRunStatusFile, &text)) {
      status_known = parse_status_file_text(text, &result.outcome);
    }
    if (read_file(directory + "/" + statistics_path, &text)) {
      result.figures = parse_statistics(text);
    } else {
      // One empty entry per figure, so that this run's row in runs.csv still has a cell under
      // every figure's header.
      result.figures = Figures(figure_specs().size());
    }
    // The first test that applies gives the reason. The status comes first because outcome means
    // nothing without it, and the figures come last because a run that exited badly is better
    // explained by its standard error.
    if (!status_known) {
      result.error = "the run did not finish (no status in " + run.directory + "/" + kRunStatusFile + ")";
    } else if (!result.outcome.succeeded()) {
      std::string stderr_text;
      // The result is not checked: without an error line the message is describe() alone.
      read_file(directory + "/" + kRunStderrFile, &stderr_text);
      const std::string line = last_error_line(stderr_text);
      result.error = result.outcome.describe() + (line.empty() ? "" : ": " + line);
    } else if (!all_figures_present(result.figures)) {
      result.error = "the statistics file " + run.directory + "/" + statistics_path + " lacks figures";
    } else {
      result.succeeded = true;
    }
    results.push_back(std::move(result));
  }
  return results;
}

std::vector<FigureSummary> summarise_results(const std::vector<RunResult>& results) {
  std::vector<FigureSummary> summaries;
  for (std::size_t f = 0; f < figure_specs().size(); ++f) {
    std::vector<double> values;
    for (const auto& result : results) {
      // Reading through figures[f] relies on read_results, which sets succeeded only after
      // all_figures_present has held.
      if (result.succeeded) values.push_back(result.figures[f]->value);
    }
    // Pushed even when no run succeeded and values is empty, since skipping a figure would shift
    // the index of those after it.
    summaries.push_back(summarise(values));
  }
  return summaries;
}

std::string number_text(double value) {
  // Handled apart because printf may print a nan with a sign.
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

bool write_runs_csv(const std::string& path, const std::vector<RunResult>& results, std::string* error) {
  std::vector<std::string> header = {"run", "pattern", "start_position", "exit_status", "error"};
  for (const auto& known : figure_specs()) header.push_back(known.name);
  std::string text = csv_line(header) + "\n";
  for (const auto& result : results) {
    std::vector<std::string> row = {std::to_string(result.run.number), result.run.pattern,
                                    std::to_string(result.run.start_position), result.outcome.column_text(),
                                    result.error};
    for (const auto& figure : result.figures) row.push_back(figure ? figure->text : "");
    text += csv_line(row) + "\n";
  }
  return write_text_file(path, text, error);
}

bool write_summary_csv(const std::string& path, const std::vector<FigureSummary>& summaries, std::string* error) {
  std::string text = "figure,runs,mean,stddev,min,max,ci95_low,ci95_high\n";
  for (std::size_t f = 0; f < summaries.size(); ++f) {
    const auto& s = summaries[f];
    text += csv_line({figure_specs()[f].name, std::to_string(s.samples), number_text(s.mean), number_text(s.stddev),
                      number_text(s.minimum), number_text(s.maximum), number_text(s.ci95_low),
                      number_text(s.ci95_high)}) +
            "\n";
  }
  return write_text_file(path, text, error);
}

int count_failures(const std::vector<RunResult>& results) {
  int failures = 0;
  for (const auto& result : results) failures += result.succeeded ? 0 : 1;
  return failures;
}

void print_summary(std::FILE* out, const std::vector<RunResult>& results,
                   const std::vector<FigureSummary>& summaries) {
  const int failures = count_failures(results);
  // failures is converted to an unsigned type here. It counts a part of results, so the
  // subtraction cannot wrap: 5 runs with 2 failures print 3 succeeded.
  std::fprintf(out, "%zu runs, %zu succeeded, %d failed\n\n", results.size(), results.size() - failures, failures);
  std::fprintf(out, "%-32s %5s %13s %13s %13s %13s  %s\n", "figure", "runs", "mean", "stddev", "min", "max",
               "95% confidence interval of the mean");
  for (std::size_t f = 0; f < summaries.size(); ++f) {
    const auto& s = summaries[f];
    std::fprintf(out, "%-32s %5zu %13.6g %13.6g %13.6g %13.6g  [%.6g, %.6g]\n", figure_specs()[f].name, s.samples,
                 s.mean, s.stddev, s.minimum, s.maximum, s.ci95_low, s.ci95_high);
  }
}

void print_failures(std::FILE* out, const std::vector<RunResult>& results) {
  for (const auto& result : results) {
    if (result.succeeded) continue;
    std::fprintf(out, "quillon-sweep: run %d (%s, start %d) failed: %s\n", result.run.number,
                 result.run.pattern.c_str(), result.run.start_position, result.error.c_str());
  }
}

bool append_data_txt(const std::string& sweep_directory, const std::vector<RunResult>& results,
                     const std::string& data_txt_path, std::string* error) {
  std::string values;
  for (const auto& result : results) {
    std::string text;
    // Failed runs are not filtered out: whatever data.txt a run left is taken, and a run without
    // one adds nothing.
    if (read_file(sweep_directory + "/" + result.run.directory + "/data.txt", &text)) values += text;
  }
  std::FILE* file = std::fopen(data_txt_path.c_str(), "ab");
  if (file == nullptr) {
    *error = "cannot open " + data_txt_path + " for appending: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(values.data(), 1, values.size(), file) == values.size();
  // Closed in a statement of its own, so that the stream is released after a short write too.
  // fclose also flushes the buffer, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot append to " + data_txt_path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quillon::sweep
