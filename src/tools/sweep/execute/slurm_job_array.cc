// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/slurm_job_array.h"

#include <charconv>
#include <sstream>

#include "tools/common/cli.h"

namespace quillon::sweep {

namespace {

// A whole word of decimal digits.
bool parse_count(std::string_view word, std::int64_t* value) {
  // from_chars would accept a leading minus sign, so the first character has to be a digit: "-3"
  // is refused here.
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), *value);
  // A number too large for 64 bits sets `failure`, and text after the digits, as in "12x", leaves
  // `end` short of the word's end; both are refused.
  return failure == std::errc() && end == word.data() + word.size();
}

// "3", "3-5", "1,4-6" or "0-99%4" (the % limits how many run at once).
bool parse_task_list(std::string_view list, std::vector<std::int64_t>* tasks) {
  // Without a '%' find gives npos and the whole list stays; "3-4,7%2" becomes "3-4,7".
  list = list.substr(0, list.find('%'));
  // An empty list is no error and adds no task, which parse_task_states relies on for lines
  // without an ArrayTaskId. After a false return, `tasks` may hold the items read before the bad
  // one.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    const std::size_t dash = item.find('-');
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!parse_count(item.substr(0, dash), &first)) return false;
    last = first;
    // An open range such as "3-" fails here, because the word after the dash is empty.
    if (dash != std::string_view::npos && !parse_count(item.substr(dash + 1), &last)) return false;
    // A record covers at most the tasks of one array; a huge range is no record of ours.
    if (last < first || last - first > 10'000'000) return false;
    for (std::int64_t task = first; task <= last; ++task) tasks->push_back(task);
  }
  return true;
}

// The value of "Key=value" in a line of space-separated fields.
std::string field_value(const std::string& line, const std::string& key) {
  std::size_t at = 0;
  const std::string wanted = key + "=";
  while ((at = line.find(wanted, at)) != std::string::npos) {
    // The key must begin a field: a search for "JobId" also finds the end of "ArrayJobId=1", which
    // is passed over.
    if (at == 0 || line[at - 1] == ' ') {
      const std::size_t begin = at + wanted.size();
      // In the last field find gives npos; the length is then far too large, and substr stops at
      // the end of the line.
      return line.substr(begin, line.find(' ', begin) - begin);
    }
    at += wanted.size();
  }
  return "";
}

}  // namespace

std::int64_t SlurmJobArray::task_count() const {
  // Rounds up so that a shorter last task is counted: 5 commands at 2 per task give (5 + 2 - 1) /
  // 2 = 3. commands_per_task must not be 0.
  return (command_count + commands_per_task - 1) / commands_per_task;
}

std::int64_t SlurmJobArray::first_line(std::int64_t task) const { return task * commands_per_task + 1; }

std::int64_t SlurmJobArray::last_line(std::int64_t task) const {
  const std::int64_t last = (task + 1) * commands_per_task;
  return last < command_count ? last : command_count;
}

// Must agree with the --output pattern in sbatch_argv, where Slurm puts the task id for %a.
std::string task_output_name(std::int64_t task) { return "task-" + std::to_string(task) + ".out"; }

// Must agree with the file name that the batch script writes its exit line to.
std::string task_status_name(std::int64_t task) { return "task-" + std::to_string(task) + ".status"; }

std::string job_script_text(const SlurmJobArray& array) {
  std::ostringstream script;
  // The values go in as shell variables at the top, so the rest is fixed text. Each command gets
  // /dev/null as its input, since the loop reads the remaining commands from its own. A later
  // success does not reset the status of an earlier failure. The loop is part of a pipeline and
  // may run in a subshell, so it passes its status on by exiting with it. The status file is
  // written last: a task killed midway leaves none of its own.
  script << "#!/bin/sh\n"
            "# quillon-sweep: task K of this job array runs lines K*N+1 to K*N+N of the jobs\n"
            "# file, each line one shell command, then records how it ended.\n"
            "jobs="
         << tools::shell_quote(array.jobs_file) << "\nfolder=" << tools::shell_quote(array.folder)
         << "\nper_task=" << array.commands_per_task << "\ntotal=" << array.command_count << "\n"
         << R"(task=${SLURM_ARRAY_TASK_ID:?is not set: this script runs as a task of a Slurm job array}
first=$((task * per_task + 1))
last=$((first + per_task - 1))
[ "$last" -le "$total" ] || last=$total
sed -n "${first},${last}p;${last}q" "$jobs" | {
  status=0
  count=0
  while IFS= read -r command; do
    count=$((count + 1))
    sh -c "$command" </dev/null || status=$?
  done
  if [ "$count" -ne $((last - first + 1)) ]; then
    echo "quillon-sweep: task $task found $count of the lines $first to $last of $jobs" >&2
    status=1
  fi
  exit "$status"
}
status=$?
echo "exit $status" >"$folder/task-$task.status"
exit "$status"
)";
  return script.str();
}

std::vector<std::string> sbatch_argv(const std::string& sbatch, const SlurmJobArray& array,
                                     const std::vector<std::string>& user_options) {
  std::vector<std::string> argv = {sbatch, "--job-name=quillon-sweep"};
  argv.insert(argv.end(), user_options.begin(), user_options.end());
  // The output name is relative to --chdir, so that no character of the
  // folder's name is taken for one of sbatch's %-patterns.
  argv.push_back("--array=0-" + std::to_string(array.task_count() - 1));
  argv.push_back("--chdir=" + array.folder);
  argv.push_back("--output=task-%a.out");
  argv.push_back("--parsable");
  // The script comes last, since sbatch takes words after it as the script's own arguments.
  argv.push_back(array.folder + "/" + kJobScriptFile);
  return argv;
}

bool parse_job_id(const std::string& sbatch_output, std::string* job_id) {
  std::string line = sbatch_output.substr(0, sbatch_output.find('\n'));
  line = line.substr(0, line.find(';'));
  std::int64_t id = 0;
  // The number serves only as a check; the caller gets the id as text, and on failure *job_id is
  // left as it was.
  if (!parse_count(line, &id)) return false;
  *job_id = line;
  return true;
}

bool parse_task_ids(const std::string& squeue_output, std::vector<std::int64_t>* tasks) {
  // Empty output is a success with no tasks, so the old ones must not stay behind.
  tasks->clear();
  std::istringstream lines(squeue_output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    const std::size_t end = line.find_last_not_of(' ');
    std::int64_t task = 0;
    // A condensed entry such as "1_[2-3]" is no count and fails the whole reading.
    if (!parse_count(std::string_view(line).substr(begin, end + 1 - begin), &task)) return false;
    tasks->push_back(task);
  }
  return true;
}

std::map<std::int64_t, SlurmTaskState> parse_task_states(const std::string& scontrol_output) {
  std::map<std::int64_t, SlurmTaskState> states;
  std::istringstream lines(scontrol_output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::int64_t> tasks;
    // Lines whose ArrayTaskId is no task list are skipped without failing the others.
    if (!parse_task_list(field_value(line, "ArrayTaskId"), &tasks)) continue;
    const SlurmTaskState state{field_value(line, "JobState"), field_value(line, "ExitCode")};
    // If a task appears in several records, the last one wins.
    for (std::int64_t task : tasks) states[task] = state;
  }
  return states;
}

}  // namespace quillon::sweep
