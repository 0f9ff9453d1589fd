// SPDX-License-Identifier: GPL-3.0-or-later
// The Slurm job array that runs a sweep's jobs file (one shell command per
// line, as --emit-jobs writes it): task K runs lines K*N+1 to K*N+N, where N
// is the number of commands per task, and records how it ended in its status
// file. Also the words handed to sbatch and the readings of what squeue and
// scontrol answer. Nothing here starts a process (see slurm_executor.h).
//
// Files of the array, in its folder (DIR/slurm of the sweep directory):
//   job.sh           the batch script
//   task-K.out       what task K wrote, and Slurm's own notes on it
//   task-K.status    "exit S" once task K has run all its lines; S is 0
//                    when every line's command exited 0
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_JOB_ARRAY_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_JOB_ARRAY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillon::sweep {

struct SlurmJobArray {
  std::string folder;                  // absolute: the script, outputs and status files
  std::string jobs_file;               // absolute: one shell command per line
  std::int64_t command_count = 0;      // lines of the jobs file
  std::int64_t commands_per_task = 1;  // N >= 1

  std::int64_t task_count() const;
  // The 1-based lines of the jobs file that task `task` runs.
  std::int64_t first_line(std::int64_t task) const;
  std::int64_t last_line(std::int64_t task) const;
};

inline constexpr const char* kJobScriptFile = "job.sh";

std::string task_output_name(std::int64_t task);  // "task-K.out"
std::string task_status_name(std::int64_t task);  // "task-K.status"

// The batch script. The names in it are quoted for the shell; the commands
// reach the task's shell only through the jobs file.
std::string job_script_text(const SlurmJobArray& array);

// sbatch's words: the job name, then the user's options (each one word, in
// order), then those the array needs, which the user's cannot override:
// --array, --chdir (the array's folder), --output and --parsable.
std::vector<std::string> sbatch_argv(const std::string& sbatch, const SlurmJobArray& array,
                                     const std::vector<std::string>& user_options);

// The job id from what sbatch --parsable printed ("123" or "123;cluster").
bool parse_job_id(const std::string& sbatch_output, std::string* job_id);

// The task ids from `squeue --noheader --array --format=%K` (one per line),
// in place of those in *tasks; false on any other text.
bool parse_task_ids(const std::string& squeue_output, std::vector<std::int64_t>* tasks);

struct SlurmTaskState {
  std::string state;      // "COMPLETED", "FAILED", "TIMEOUT", ...
  std::string exit_code;  // "S:N": exit status and signal
};

// The tasks' states from `scontrol --oneliner show job ID`, by task id. A
// record of several tasks ("ArrayTaskId=3-5,8") counts for each of them.
std::map<std::int64_t, SlurmTaskState> parse_task_states(const std::string& scontrol_output);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_SLURM_JOB_ARRAY_H_
