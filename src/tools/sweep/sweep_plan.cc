/*
 * Computes start positions, stores the list of runs as CSV and builds the command for one run.
 * Start positions come from arithmetic or from a user's list. write_plan and read_plan share one
 * header string and one column order, so a change to either must be made in both.
 * run_shell_command quotes the words that run_argv returns, so the argument order is set in one
 * place.
 */
#include "tools/sweep/sweep_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/common/atomic_output_file.h"
#include "tools/sweep/csv.h"
#include "tools/sweep/file_names.h"

namespace quillon::sweep {

namespace {

const char kPlanHeader[] = "run,pattern,start_position,directory,statistics_file";

// Parses a whole decimal word into *value; false when it is not one.
bool parse_integer(const std::string& word, std::int64_t* value) {
  // Eighteen characters, sign included, stay below 10^18, so the sum below cannot overflow 64
  // bits.
  if (word.empty() || word.size() > 18) return false;
  std::size_t i = 0;
  bool negative = false;
  if (word[0] == '+' || word[0] == '-') {
    negative = word[0] == '-';
    i = 1;
  }
  // A lone "+" or "-" has no digits and is refused.
  if (i == word.size()) return false;
  std::int64_t result = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    result = result * 10 + (word[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}

}  // namespace

std::vector<std::int32_t> spread_starts(std::int64_t count, std::int64_t length) {
  std::vector<std::int32_t> starts;
  // Multiplying before dividing keeps the spread even: count 3 over length 10 gives 0, 10/3 = 3
  // and 20/3 = 6. The product is formed in 64 bits, and k < count keeps each result below length.
  for (std::int64_t k = 0; k < count; ++k) starts.push_back(static_cast<std::int32_t>(k * length / count));
  return starts;
}

std::vector<std::int32_t> stepped_starts(std::int64_t step, std::int64_t length) {
  std::vector<std::int32_t> starts;
  // A step of 0 would never reach length, hence the header's requirement.
  for (std::int64_t p = 0; p < length; p += step) starts.push_back(static_cast<std::int32_t>(p));
  return starts;
}

bool read_start_list(const std::string& path, std::vector<std::int64_t>* starts, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open start list " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string word;
  while (in >> word) {
    std::int64_t value = 0;
    if (!parse_integer(word, &value)) {
      *error = "start list " + path + ": \"" + word + "\" is not a start position";
      return false;
    }
    // Only the form is checked here, so negative, repeated and unordered positions are passed on
    // as written. Words read before a bad one stay in *starts.
    starts->push_back(value);
  }
  // The loop ends the same way at end of file and on a read error; bad() tells them apart.
  if (in.bad()) {
    *error = "cannot read start list " + path;
    return false;
  }
  if (starts->empty()) {
    *error = "start list " + path + " holds no start position";
    return false;
  }
  return true;
}

std::string run_directory_name(int number, int total) {
  int width = 4;
  // Each digit of total beyond four adds one: 123456 shrinks to 12345, then 1234, giving width 6.
  // Equal widths make the names sort in run order.
  for (int t = total; t >= 10000; t /= 10) ++width;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*d", width, number);
  return std::string("runs/") + digits;
}

bool write_plan(const std::string& sweep_directory, const std::vector<PlannedRun>& runs,
                const std::string& statistics_path, std::string* error) {
  tools::AtomicOutputFile file;
  if (!file.open(sweep_directory + "/" + kPlanFile, error)) return false;
  std::string text = std::string(kPlanHeader) + "\n";
  for (const auto& run : runs) {
    text += csv_line({std::to_string(run.number), run.pattern, std::to_string(run.start_position), run.directory,
                      statistics_path}) +
            "\n";
  }
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(error);
}

bool read_plan(const std::string& sweep_directory, std::vector<PlannedRun>* runs, std::string* statistics_path,
               std::string* error) {
  const std::string path = sweep_directory + "/" + kPlanFile;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string line;
  if (!std::getline(in, line) || line != kPlanHeader) {
    *error = path + " is not a sweep plan: its first line is not \"" + kPlanHeader + "\"";
    return false;
  }
  int line_number = 1;
  std::vector<std::string> fields;
  while (std::getline(in, line)) {
    ++line_number;
    std::int64_t number = 0;
    std::int64_t start = 0;
    // Numbers must continue from runs->size(), so *runs has to be empty on entry for a plan that
    // starts at 1. The range test on start makes the narrowing cast below lossless.
    if (!parse_csv_line(line, &fields) || fields.size() != 5 || !parse_integer(fields[0], &number) ||
        !parse_integer(fields[2], &start) || number != static_cast<std::int64_t>(runs->size()) + 1 ||
        start < 0 || start > INT32_MAX || fields[3].empty() || fields[3][0] == '/') {
      *error = path + " line " + std::to_string(line_number) + " is not a run of the plan";
      return false;
    }
    // write_plan repeats the same statistics path on each line, so keeping the last one is enough.
    runs->push_back(PlannedRun{static_cast<int>(number), fields[1], static_cast<std::int32_t>(start), fields[3]});
    *statistics_path = fields[4];
  }
  if (runs->empty()) {
    *error = path + " holds no run";
    return false;
  }
  return true;
}

std::vector<std::string> run_argv(const RunArguments& arguments) {
  return {arguments.quillon, arguments.parameter_file, "-e", arguments.pattern, "-i", arguments.input,
          "-o", arguments.output, "-p", std::to_string(arguments.start_position)};
}

std::string run_shell_command(const std::string& run_directory, const RunArguments& arguments) {
  // If cd fails, nothing in the braces runs and no status is recorded. The ";" after the simulator
  // lets echo record a failing exit status too.
  std::string command = "cd " + shell_quote(run_directory) + " && {";
  for (const auto& word : run_argv(arguments)) command += " " + shell_quote(word);
  command += std::string(" >") + kRunStdoutFile + " 2>" + kRunStderrFile + "; echo \"exit $?\" >" +
             kRunStatusFile + ".tmp && mv " + kRunStatusFile + ".tmp " + kRunStatusFile + "; }";
  return command;
}

}  // namespace quillon::sweep
