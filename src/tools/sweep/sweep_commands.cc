#include "tools/sweep/sweep_commands.h"

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/file_names.h"
#include "tools/sweep/loss_plots.h"
#include "tools/sweep/progress_line.h"
#include "tools/sweep/run_pool.h"
#include "tools/sweep/run_settings.h"
#include "tools/sweep/slurm_executor.h"
#include "tools/sweep/sweep_plan.h"
#include "tools/sweep/sweep_results.h"

namespace quillon::sweep {

namespace {

constexpr std::int64_t kMaxRuns = 10'000'000;

int fail(const std::string& message) {
  std::fprintf(stderr, "quillon-sweep: %s\n", message.c_str());
  return kExitError;
}

struct Pattern {
  std::string name;       // as the user gave it
  std::string canonical;  // absolute
  std::int64_t length_bytes = 0;
};

bool directory_is_empty(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(directory);
  return empty;
}

// Creates the sweep directory, which must be new or empty so that no earlier
// result can be mistaken for one of this sweep.
bool prepare_sweep_directory(const std::string& path, std::string* canonical, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      *error = path + " exists and is not a directory";
      return false;
    }
    if (!directory_is_empty(path)) {
      *error = "the sweep directory " + path + " is not empty; give a new one";
      return false;
    }
  } else if (!make_directories(path, error)) {
    return false;
  }
  return canonical_path(path, canonical, error);
}

bool load_pattern(const std::string& name, Pattern* pattern, std::string* error) {
  pattern->name = name;
  if (!canonical_path(name, &pattern->canonical, error)) {
    *error = "pattern file: " + *error;
    return false;
  }
  struct stat info {};
  if (::stat(pattern->canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "pattern file " + name + " is not a regular file";
    return false;
  }
  pattern->length_bytes = info.st_size;
  if (pattern->length_bytes == 0) {
    *error = "pattern file " + name + " is empty";
    return false;
  }
  if (pattern->length_bytes > INT32_MAX) {
    *error = "pattern file " + name + " is longer than the simulator's 2^31 - 1 bytes";
    return false;
  }
  return true;
}

// The start positions of one pattern, each inside it (the simulator ignores a
// -p outside the pattern without a word, which would make a run silently
// start elsewhere).
bool starts_for(const RunOptions& options, const RunSettings& settings, const std::vector<std::int64_t>& list,
                const Pattern& pattern, std::vector<std::int32_t>* starts, std::string* error) {
  const std::string where = "pattern " + pattern.name + " (" + std::to_string(pattern.length_bytes) + " bytes)";
  if (options.starts > 0) {
    if (options.starts > pattern.length_bytes) {
      *error = "--starts " + std::to_string(options.starts) + " is more start positions than " + where + " has";
      return false;
    }
    *starts = spread_starts(options.starts, pattern.length_bytes);
  } else if (options.start_step > 0) {
    *starts = stepped_starts(options.start_step, pattern.length_bytes);
  } else {
    std::vector<std::int64_t> wanted = list;
    if (options.start_list.empty()) wanted = {settings.start_position};
    for (std::int64_t start : wanted) {
      if (start < 0 || start >= pattern.length_bytes) {
        *error = "start position " + std::to_string(start) + " lies outside " + where +
                 (options.start_list.empty() ? " (from the parameter file; give --starts, --start-step or --start-list)"
                                             : " (from " + options.start_list + ")");
        return false;
      }
      starts->push_back(static_cast<std::int32_t>(start));
    }
  }
  return true;
}

bool write_status(const std::string& run_directory, const RunOutcome& outcome, std::string* error) {
  tools::AtomicOutputFile file;
  if (!file.open(run_directory + "/" + kRunStatusFile, error)) return false;
  const std::string text = status_file_text(outcome);
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(error);
}

// Reads the results back from the run directories and reports them.
int report(const std::string& sweep_directory, const std::vector<PlannedRun>& runs,
           const std::string& statistics_path, const ReportOptions& options) {
  const std::vector<RunResult> results = read_results(sweep_directory, runs, statistics_path);
  const std::vector<FigureSummary> summaries = summarise_results(results);
  std::string error;
  if (!write_runs_csv(sweep_directory + "/runs.csv", results, &error) ||
      !write_summary_csv(sweep_directory + "/summary.csv", summaries, &error)) {
    return fail(error);
  }
  std::string note;
  if (!make_loss_plots(sweep_directory, results, options.gnuplot, &note, &error)) return fail(error);
  print_summary(stdout, results, summaries);
  std::fflush(stdout);
  print_failures(stderr, results);
  std::fprintf(stderr, "quillon-sweep: results in %s/runs.csv and %s/summary.csv\n", sweep_directory.c_str(),
               sweep_directory.c_str());
  std::fprintf(stderr, "quillon-sweep: %s\n", note.c_str());
  if (options.append_data_txt && !append_data_txt(sweep_directory, results, "data.txt", &error)) return fail(error);
  return count_failures(results) > 0 ? kExitRunsFailed : kExitOk;
}

}  // namespace

int available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int run_command(const RunOptions& options, const std::string& program_directory) {
  std::string error;
  RunSettings settings;
  if (!read_run_settings(options.parameter_file, &settings, &error)) return fail(error);
  std::string parameter_file;
  if (!canonical_path(options.parameter_file, &parameter_file, &error)) return fail(error);
  for (const auto& [what, name] : {std::pair<std::string, std::string>{"log report", settings.log_report_path},
                                   {"statistics file", settings.statistics_path}}) {
    error = check_run_local_name(what, name);
    if (!error.empty()) return fail(error + " (" + options.parameter_file + ")");
    for (const char* own : {kRunStdoutFile, kRunStderrFile, kRunStatusFile}) {
      if (name == own) return fail("the " + what + " may not be named " + name + ": the sweep keeps its own file there");
    }
  }

  std::vector<Pattern> patterns;
  std::vector<std::string> pattern_names = options.patterns;
  if (pattern_names.empty()) {
    if (settings.pattern_path.empty()) return fail("the parameter file names no error pattern file; give --pattern");
    pattern_names.push_back(settings.pattern_path);
  }
  for (const auto& name : pattern_names) {
    Pattern pattern;
    if (!load_pattern(name, &pattern, &error)) return fail(error);
    patterns.push_back(pattern);
  }
  if (settings.input_path.empty()) return fail("the parameter file names no input RTP stream");
  std::string input;
  if (!canonical_path(settings.input_path, &input, &error)) return fail("input RTP stream: " + error);
  const std::string output = base_name(settings.output_path);
  if (output.empty() || output == "." || output == "..") return fail("the parameter file names no output RTP stream");

  std::vector<std::int64_t> start_list;
  if (!options.start_list.empty() && !read_start_list(options.start_list, &start_list, &error)) return fail(error);

  std::vector<PlannedRun> runs;
  for (const auto& pattern : patterns) {
    std::vector<std::int32_t> starts;
    if (!starts_for(options, settings, start_list, pattern, &starts, &error)) return fail(error);
    if (static_cast<std::int64_t>(runs.size() + starts.size()) > kMaxRuns) {
      return fail("the sweep would make more than " + std::to_string(kMaxRuns) + " runs");
    }
    for (std::int32_t start : starts) runs.push_back(PlannedRun{static_cast<int>(runs.size()) + 1, pattern.name, start, ""});
  }

  std::string quillon = options.quillon.empty() ? program_directory + "/quillon" : options.quillon;
  if (::access(quillon.c_str(), X_OK) != 0) {
    return fail("cannot run the simulator " + quillon + ": " + std::strerror(errno) + " (give --quillon PATH)");
  }
  if (!canonical_path(quillon, &quillon, &error)) return fail(error);

  std::string sweep_directory;
  if (options.out.empty()) return fail("give the sweep directory with --out DIR");
  if (!prepare_sweep_directory(options.out, &sweep_directory, &error)) return fail(error);

  // The run directories, each with the folders its log report and statistics file need.
  std::vector<RunArguments> arguments;
  std::vector<std::string> run_directories;
  for (auto& run : runs) {
    run.directory = run_directory_name(run.number, static_cast<int>(runs.size()));
    const std::string directory = sweep_directory + "/" + run.directory;
    if (!make_directories(directory, &error)) return fail(error);
    for (const auto& name : {settings.log_report_path, settings.statistics_path}) {
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos && !make_directories(directory + "/" + name.substr(0, slash), &error)) {
        return fail(error);
      }
    }
    run_directories.push_back(directory);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::string canonical_pattern;
    for (const auto& pattern : patterns) {
      if (pattern.name == runs[i].pattern) canonical_pattern = pattern.canonical;
    }
    // quillon takes file names of any length, so every run gets absolute names.
    arguments.push_back(RunArguments{quillon, parameter_file, canonical_pattern, input, output,
                                     runs[i].start_position});
  }
  if (!write_plan(sweep_directory, runs, settings.statistics_path, &error)) return fail(error);

  if (!options.emit_jobs.empty() || options.slurm.enabled) {
    std::string jobs_path = options.emit_jobs;
    if (options.slurm.enabled && !prepare_slurm_folder(sweep_directory, &jobs_path, &error)) return fail(error);
    tools::AtomicOutputFile jobs_file;
    if (!jobs_file.open(jobs_path, &error)) return fail(error);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string line = run_shell_command(run_directories[i], arguments[i]) + "\n";
      std::fwrite(line.data(), 1, line.size(), jobs_file.stream());
    }
    if (!jobs_file.commit(&error)) return fail(error);
    if (options.slurm.enabled) {
      ProgressLine progress(stderr, !options.report.quiet, ::isatty(STDERR_FILENO) != 0, static_cast<int>(runs.size()));
      const SlurmOutcome slurm = run_on_slurm(options.slurm, sweep_directory, jobs_path, runs.size(),
                                              [&](std::int64_t done, bool ended) {
                                                if (ended) progress.finish(static_cast<int>(done), 0);
                                                if (!ended) progress.update(static_cast<int>(done), 0);
                                              });
      if (!slurm.error.empty()) return fail(slurm.error);
      if (slurm.interrupted) return kExitInterrupted;
      const int status = report(sweep_directory, runs, settings.statistics_path, options.report);
      return status == kExitOk && slurm.failed_tasks > 0 ? kExitRunsFailed : status;
    }
    std::fprintf(stderr,
                 "quillon-sweep: wrote %zu commands to %s; run them (for example: parallel < %s), then: "
                 "quillon-sweep collect %s\n",
                 runs.size(), options.emit_jobs.c_str(), shell_quote(options.emit_jobs).c_str(),
                 shell_quote(sweep_directory).c_str());
    return kExitOk;
  }

  // Without --quillon every run is the simulator linked into this program,
  // run in a forked child: the same run without a program's start-up.
  const bool in_process = options.quillon.empty();
  std::vector<ChildSpec> children;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    children.push_back(
        ChildSpec{run_argv(arguments[i]), run_directories[i], kRunStdoutFile, kRunStderrFile, in_process});
  }
  const int parallel = options.jobs > 0 ? options.jobs : available_cores();
  ProgressLine progress(stderr, !options.report.quiet, ::isatty(STDERR_FILENO) != 0, static_cast<int>(runs.size()));
  int done = 0;
  int failed = 0;
  std::string status_error;
  const PoolResult pool = run_pool(
      children, parallel,
      [&](std::size_t index, const RunOutcome& outcome) {
        ++done;
        if (!outcome.succeeded()) ++failed;
        if (!write_status(run_directories[index], outcome, &error) && status_error.empty()) status_error = error;
      },
      [&] { progress.update(done, failed); });
  progress.finish(done, failed);
  if (!status_error.empty()) return fail(status_error);
  if (!pool.error.empty()) return fail(pool.error);
  if (pool.interrupted) {
    std::fprintf(stderr,
                 "quillon-sweep: interrupted by signal %d; %d of %zu runs finished; "
                 "quillon-sweep collect %s reports on them\n",
                 pool.signal_number, done, runs.size(), shell_quote(sweep_directory).c_str());
    return kExitInterrupted;
  }
  return report(sweep_directory, runs, settings.statistics_path, options.report);
}

int collect_command(const std::string& sweep_directory, const ReportOptions& options) {
  std::string error;
  std::string directory;
  if (!canonical_path(sweep_directory, &directory, &error)) return fail(error);
  std::vector<PlannedRun> runs;
  std::string statistics_path;
  if (!read_plan(directory, &runs, &statistics_path, &error)) {
    return fail(error + " (is " + sweep_directory + " a sweep directory?)");
  }
  return report(directory, runs, statistics_path, options);
}

}  // namespace quillon::sweep
