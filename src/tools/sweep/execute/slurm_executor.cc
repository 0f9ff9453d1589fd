// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/slurm_executor.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/descriptor_io.h"
#include "tools/sweep/execute/child_process.h"
#include "tools/sweep/execute/run_outcome.h"
#include "tools/sweep/execute/slurm_job_array.h"
#include "tools/sweep/files/file_names.h"
#include "tools/sweep/plan/sweep_directory.h"

namespace quillon::sweep {

namespace {

constexpr const char* kSlurmFolder = "slurm";
constexpr const char* kJobsFile = "jobs.txt";
// The first look at the queue comes soon; later ones ever more rarely, as
// long jobs need no quick answer and a cluster's controller no extra load.
constexpr double kFirstPollSeconds = 0.2;
constexpr double kLongestPollSeconds = 5;
// squeue may fail while the controller restarts; the job goes on meanwhile.
constexpr double kQueueOutageSeconds = 300;
constexpr double kCancelWaitSeconds = 30;
constexpr int kFailedTasksListed = 10;

using tools::note;

struct SlurmOutcome {
  bool submitted = false;    // the job was accepted by sbatch
  int failed_tasks = 0;      // tasks that did not record "exit 0"
  bool interrupted = false;  // a stop signal arrived; the job was cancelled
  int signal_number = 0;
  std::string error;  // set when the job could not be submitted or followed
};

// Told how many lines of the jobs file are done (their tasks have left the
// queue) at each look at the queue, and once more with `ended` set when the
// job has ended or is no longer followed, before any further message.
using SlurmProgress = std::function<void(std::int64_t lines_done, bool ended)>;

// The program `name` from PATH, as an absolute name.
bool find_on_path(const std::string& name, std::string* path, std::string* error) {
  const char* search = std::getenv("PATH");
  std::string rest = search != nullptr ? search : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string folder = rest.substr(0, colon);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return canonical_path(candidate, path, error);
    }
    if (colon == std::string::npos) break;
    rest = rest.substr(colon + 1);
  }
  *error = "cannot find " + name + " on PATH: --slurm needs Slurm's client programs " +
           "(sbatch, squeue, scontrol, scancel)";
  return false;
}

// Blocks the stop signals while the job is followed, so that they are taken
// at the waits below and never end the sweep halfway through a step.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&stop_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_, s);
    ::sigprocmask(SIG_BLOCK, &stop_, &original_);
  }
  ~StopSignals() {
    // Signals that arrived after the first one are taken, not left to end the process.
    timespec none{0, 0};
    while (::sigtimedwait(&stop_, nullptr, &none) > 0) {
    }
    ::sigprocmask(SIG_SETMASK, &original_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  const sigset_t& original() const { return original_; }
  // Waits; returns the stop signal that came, or 0.
  int wait(double seconds) {
    const auto whole = static_cast<time_t>(seconds);
    timespec timeout{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
    const int signal_number = ::sigtimedwait(&stop_, nullptr, &timeout);
    return signal_number > 0 ? signal_number : 0;
  }

 private:
  sigset_t stop_;
  sigset_t original_;
};

struct ToolResult {
  RunOutcome outcome;
  std::string out;
  std::string err;
};

// Runs one of Slurm's client programs, its output caught in files of the
// array's folder that are removed once read.
ToolResult run_tool(const std::vector<std::string>& argv, const std::string& folder, const StopSignals& signals,
                    std::string* error) {
  const std::string name = base_name(argv[0]);
  const ChildSpec child{argv, folder, "." + name + ".out", "." + name + ".err"};
  ToolResult result;
  const pid_t pid = start_child(child, signals.original(), error);
  if (pid < 0) return result;
  int status = 0;
  if (!tools::wait_for_child(pid, &status)) {
    *error = "cannot wait for " + argv[0] + ": " + std::strerror(errno);
    return result;
  }
  result.outcome = outcome_from_wait_status(status);
  for (const auto& [file, text] : {std::pair{child.stdout_path, &result.out}, {child.stderr_path, &result.err}}) {
    read_file(folder + "/" + file, text);
    ::unlink((folder + "/" + file).c_str());
  }
  return result;
}

std::string tool_failure(const std::string& program, const ToolResult& result) {
  const std::string line = last_error_line(result.err);
  return base_name(program) + " failed (" + result.outcome.describe() + ")" + (line.empty() ? "" : ": " + line);
}

bool count_lines(const std::string& path, std::int64_t* lines, std::string* error) {
  std::string text;
  if (!read_file(path, &text)) {
    *error = "cannot read " + path;
    return false;
  }
  *lines = std::count(text.begin(), text.end(), '\n');
  return true;
}

struct Programs {
  std::string sbatch, squeue, scontrol, scancel;
};

bool submit(const SlurmOptions& options, const SlurmJobArray& array, const Programs& programs,
            const StopSignals& signals, std::string* job_id, std::string* error) {
  const ToolResult sbatch = run_tool(sbatch_argv(programs.sbatch, array, options.sbatch_options), array.folder,
                                     signals, error);
  if (!error->empty()) return false;
  if (!sbatch.outcome.succeeded()) {
    *error = tool_failure(programs.sbatch, sbatch);
    if (array.task_count() > 1000) {
      *error += " (a cluster takes task numbers up to its MaxArraySize - 1, 1000 unless set otherwise; "
                "--runs-per-task makes fewer tasks)";
    }
    return false;
  }
  if (!parse_job_id(sbatch.out, job_id)) {
    *error = "sbatch answered no job id: " + sbatch.out.substr(0, sbatch.out.find('\n'));
    return false;
  }
  return true;
}

enum class QueueState { kRunning, kEnded, kUnknown };

// The tasks still in the queue; kUnknown (with *error) when squeue failed.
QueueState look_at_queue(const SlurmJobArray& array, const Programs& programs, const std::string& job_id,
                         const StopSignals& signals, std::vector<std::int64_t>* tasks, std::string* error) {
  const ToolResult squeue = run_tool(
      {programs.squeue, "--noheader", "--array", "--jobs=" + job_id, "--format=%K"}, array.folder, signals, error);
  if (!error->empty()) return QueueState::kUnknown;
  if (squeue.outcome.succeeded() && parse_task_ids(squeue.out, tasks)) {
    return tasks->empty() ? QueueState::kEnded : QueueState::kRunning;
  }
  // A job that has left the controller's memory is unknown to it.
  if (squeue.err.find("Invalid job id") != std::string::npos) return QueueState::kEnded;
  *error = tool_failure(programs.squeue, squeue);
  return QueueState::kUnknown;
}

// The lines of the jobs file whose tasks have left the queue.
std::int64_t lines_done(const SlurmJobArray& array, const std::vector<std::int64_t>& waiting_tasks) {
  std::int64_t waiting = 0;
  for (std::int64_t task : waiting_tasks) {
    if (task >= 0 && task < array.task_count()) waiting += array.last_line(task) - array.first_line(task) + 1;
  }
  return array.command_count - waiting;
}

// Follows the job until no task is left in the queue. Returns the stop
// signal that came, or 0; sets *error when the queue could not be read for
// a long time.
int follow(const SlurmJobArray& array, const Programs& programs, const std::string& job_id,
           const SlurmProgress& progress, StopSignals& signals, std::string* error) {
  double interval = kFirstPollSeconds;
  auto outage_start = std::chrono::steady_clock::time_point::max();
  std::int64_t done = 0;
  while (true) {
    if (const int signal_number = signals.wait(interval)) {
      progress(done, true);
      return signal_number;
    }
    interval = std::min(interval * 1.25, kLongestPollSeconds);
    std::vector<std::int64_t> tasks;
    std::string failure;
    const QueueState state = look_at_queue(array, programs, job_id, signals, &tasks, &failure);
    const auto now = std::chrono::steady_clock::now();
    if (state == QueueState::kEnded) break;
    if (state == QueueState::kRunning) {
      outage_start = std::chrono::steady_clock::time_point::max();
      done = lines_done(array, tasks);
      progress(done, false);
      continue;
    }
    outage_start = std::min(outage_start, now);
    if (std::chrono::duration<double>(now - outage_start).count() > kQueueOutageSeconds) {
      progress(done, true);
      *error = "cannot follow Slurm job " + job_id + ": " + failure +
               "; once the job has ended, quillon-sweep collect " +
               tools::shell_quote(array.folder.substr(0, array.folder.rfind('/'))) + " reports on it";
      return 0;
    }
  }
  progress(array.command_count, true);
  return 0;
}

void cancel(const SlurmJobArray& array, const Programs& programs, const std::string& job_id, StopSignals& signals) {
  std::string error;
  const ToolResult scancel = run_tool({programs.scancel, job_id}, array.folder, signals, &error);
  if (!error.empty() || !scancel.outcome.succeeded()) {
    note(error.empty() ? tool_failure(programs.scancel, scancel) : error);
    return;
  }
  // Back only once no task is left to write into the run directories.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCancelWaitSeconds);
  std::vector<std::int64_t> tasks;
  while (std::chrono::steady_clock::now() < deadline) {
    error.clear();
    if (look_at_queue(array, programs, job_id, signals, &tasks, &error) == QueueState::kEnded) return;
    signals.wait(kFirstPollSeconds);
  }
  note("Slurm job " + job_id + " still has tasks in the queue after scancel");
}

// "line 4" or "lines 4 to 6".
std::string lines_text(const SlurmJobArray& array, std::int64_t task) {
  const std::int64_t first = array.first_line(task);
  const std::int64_t last = array.last_line(task);
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// Lists the tasks that did not record "exit 0"; returns how many.
int report_failed_tasks(const SlurmJobArray& array, const Programs& programs, const std::string& job_id,
                        const StopSignals& signals) {
  std::vector<std::int64_t> failed;
  for (std::int64_t task = 0; task < array.task_count(); ++task) {
    std::string text;
    RunOutcome outcome;
    if (!read_file(array.folder + "/" + task_status_name(task), &text) || !parse_status_file_text(text, &outcome) ||
        !outcome.succeeded()) {
      failed.push_back(task);
    }
  }
  if (failed.empty()) return 0;
  std::string error;
  const ToolResult scontrol =
      run_tool({programs.scontrol, "--oneliner", "show", "job", job_id}, array.folder, signals, &error);
  const auto states = parse_task_states(scontrol.out);
  for (std::size_t i = 0; i < failed.size() && i < kFailedTasksListed; ++i) {
    const std::int64_t task = failed[i];
    std::string text;
    RunOutcome outcome;
    std::string how = read_file(array.folder + "/" + task_status_name(task), &text) &&
                              parse_status_file_text(text, &outcome)
                          ? outcome.describe()
                          : "did not finish";
    if (const auto state = states.find(task); state != states.end()) {
      how += "; Slurm: " + state->second.state + ", exit code " + state->second.exit_code;
    }
    std::string output;
    read_file(array.folder + "/" + task_output_name(task), &output);
    const std::string line = last_error_line(output);
    note("Slurm task " + std::to_string(task) + " failed (" + how + ")" + (line.empty() ? "" : ": " + line) +
         "; it ran " + lines_text(array, task) + " of the jobs file; its output: " + array.folder + "/" +
         task_output_name(task));
  }
  if (failed.size() > kFailedTasksListed) {
    note("and " + std::to_string(failed.size() - kFailedTasksListed) + " more failed tasks of Slurm job " + job_id);
  }
  return static_cast<int>(failed.size());
}

bool remove_earlier_array(const std::string& folder, std::string* error) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) {
    *error = "cannot read " + folder + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.rfind("task-", 0) == 0 || name == kJobScriptFile || name == kJobsFile) {
      ::unlink((folder + "/" + name).c_str());
    }
  }
  ::closedir(directory);
  return true;
}

// DIR/slurm, the array's folder, made when missing; the job array's files of
// an earlier submission are removed from it. *jobs_file is where the jobs
// file goes (DIR/slurm/jobs.txt).
bool prepare_slurm_folder(const std::string& sweep_directory, std::string* jobs_file, std::string* error) {
  const std::string folder = sweep_directory + "/" + kSlurmFolder;
  if (!make_directories(folder, error) || !remove_earlier_array(folder, error)) return false;
  *jobs_file = folder + "/" + kJobsFile;
  return true;
}

// Runs the `command_count` lines of `jobs_file` as a job array in DIR/slurm
// (prepared by prepare_slurm_folder), `options.runs_per_task` lines per task.
SlurmOutcome run_job_array(const SlurmOptions& options, const std::string& sweep_directory,
                           const std::string& jobs_file, std::int64_t command_count,
                           const SlurmProgress& progress) {
  SlurmOutcome result;
  if (command_count == 0) return result;
  const SlurmJobArray array{sweep_directory + "/" + kSlurmFolder, jobs_file, command_count, options.runs_per_task};
  std::int64_t lines = 0;
  if (!count_lines(jobs_file, &lines, &result.error)) return result;
  if (lines != command_count) {
    result.error = jobs_file + " holds " + std::to_string(lines) + " lines for " + std::to_string(command_count) +
                   " runs: a file name with a line break cannot go through a jobs file";
    return result;
  }
  Programs programs;
  if (!find_on_path("sbatch", &programs.sbatch, &result.error) ||
      !find_on_path("squeue", &programs.squeue, &result.error) ||
      !find_on_path("scontrol", &programs.scontrol, &result.error) ||
      !find_on_path("scancel", &programs.scancel, &result.error)) {
    return result;
  }
  tools::AtomicOutputFile script;
  if (!script.open(array.folder + "/" + kJobScriptFile, &result.error)) return result;
  const std::string text = job_script_text(array);
  std::fwrite(text.data(), 1, text.size(), script.stream());
  if (!script.commit(&result.error)) return result;

  StopSignals signals;
  std::string job_id;
  if (!submit(options, array, programs, signals, &job_id, &result.error)) return result;
  result.submitted = true;
  note("submitted Slurm job " + job_id + ": " + std::to_string(array.task_count()) +
       (array.task_count() == 1 ? " task" : " tasks") +
       (array.commands_per_task == 1 ? " of one run each"
                                     : " of up to " + std::to_string(array.commands_per_task) + " runs each") +
       " (" + array.folder + ")");
  result.signal_number = follow(array, programs, job_id, progress, signals, &result.error);
  if (result.signal_number != 0) {
    result.interrupted = true;
    cancel(array, programs, job_id, signals);
    note("interrupted by signal " + std::to_string(result.signal_number) + "; cancelled Slurm job " + job_id +
         "; quillon-sweep collect " + tools::shell_quote(sweep_directory) + " reports on the runs that finished");
    return result;
  }
  if (!result.error.empty()) return result;
  result.failed_tasks = report_failed_tasks(array, programs, job_id, signals);
  return result;
}

}  // namespace

SlurmExecutor::SlurmExecutor(SlurmOptions options) : options_(std::move(options)) {}

Execution SlurmExecutor::execute(const ExecutionPlan& plan) {
  Execution result;
  std::string jobs_path;
  if (!make_run_directories(plan.directory, plan.plan, plan.todo, &result.error) ||
      !prepare_slurm_folder(plan.directory, &jobs_path, &result.error) ||
      !write_output_file(jobs_path, jobs_text(plan), &result.error)) {
    return result;
  }
  const int done_before = plan.runs_done_before();
  ProgressLine progress = progress_line(plan, 0);
  const SlurmOutcome slurm = run_job_array(
      options_, plan.directory, jobs_path, static_cast<std::int64_t>(plan.todo.size()),
      [&](std::int64_t lines_done, bool ended) {
        const int done = done_before + static_cast<int>(lines_done);
        if (ended) {
          progress.finish(done, 0);
        } else {
          progress.update(done, 0);
        }
      });
  result.error = slurm.error;
  result.interrupted = slurm.error.empty() && slurm.interrupted;
  result.failed_tasks = slurm.failed_tasks;
  return result;
}

}  // namespace quillon::sweep
