// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/plan/sweep_plan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include "tools/sweep/files/csv.h"
#include "tools/sweep/files/file_names.h"

namespace quillon::sweep {

// Turns a sweep plan into the two CSV texts kept in its directory and reads them back under strict
// checks. The small helpers parse integers, compute or read start positions, and name the run
// directories and parameter files. read_plan loads the conditions before the runs, since a run is
// accepted only if its condition number exists. Both readers demand numbers that count up from 1
// without a gap, which lets Plan::condition_of index the conditions by number. The header
// constants are shared by writer and reader and must change together with the field offsets.
bool parse_integer(const std::string& word, std::int64_t* value) {
  // Eighteen characters, sign included, keep the result below 10^18, well within 64 bits, so the
  // loop below needs no overflow check.
  if (word.empty() || word.size() > 18) return false;
  std::size_t i = 0;
  bool negative = false;
  if (word[0] == '+' || word[0] == '-') {
    negative = word[0] == '-';
    i = 1;
  }
  // A lone sign has no digits and is refused here, before the loop could leave it as 0.
  if (i == word.size()) return false;
  std::int64_t result = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    result = result * 10 + (word[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}

std::vector<std::int32_t> spread_starts(std::int64_t count, std::int64_t length) {
  std::vector<std::int32_t> starts;
  // Multiplying before dividing keeps the spread even: 4 starts over 10 bytes give 0, 2, 5, 7,
  // where a step of 10 / 4 = 2 would give 0, 2, 4, 6. The product is 64 bits wide; only the
  // quotient, which is below length, is narrowed.
  for (std::int64_t k = 0; k < count; ++k) starts.push_back(static_cast<std::int32_t>(k * length / count));
  return starts;
}

std::vector<std::int32_t> stepped_starts(std::int64_t step, std::int64_t length) {
  std::vector<std::int32_t> starts;
  // The end is exclusive, so step 100 over length 100 gives only 0. A step of 0 would never end
  // the loop.
  for (std::int64_t p = 0; p < length; p += step) starts.push_back(static_cast<std::int32_t>(p));
  return starts;
}

bool read_start_list(const std::string& path, std::vector<std::int64_t>* starts, std::string* error,
                     std::string* text) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open start list " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string bytes;
  char buffer[4096];
  // The last, short block makes read() fail yet still leaves its bytes in the buffer; the gcount()
  // test takes them in, and the next read, with a count of 0, ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    *error = "cannot read start list " + path;
    return false;
  }
  std::istringstream words(bytes);
  std::string word;
  while (words >> word) {
    std::int64_t value = 0;
    if (!parse_integer(word, &value)) {
      *error = "start list " + path + ": \"" + word + "\" is not a start position";
      return false;
    }
    // Values are appended to what the caller passed and stay there if a later word fails. Negative
    // ones are accepted: no range is checked here.
    starts->push_back(value);
  }
  if (starts->empty()) {
    *error = "start list " + path + " holds no start position";
    return false;
  }
  // The bytes are handed over only on success; on failure *text is untouched.
  if (text != nullptr) *text = std::move(bytes);
  return true;
}

std::string run_directory_name(int number, int total) {
  int width = 4;
  // Each further digit of total beyond four adds one to the width: 123456 and then 12345 pass the
  // test, 1234 does not, giving 6. A shared width makes the names sort in run order.
  for (int t = total; t >= 10000; t /= 10) ++width;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*d", width, number);
  return std::string("runs/") + digits;
}

std::string condition_file_name(int number, int total) {
  std::string name = run_directory_name(number, total);
  // Drops the five characters of "runs/" and keeps the padded number, so run_directory_name must
  // keep that prefix.
  return "conditions/" + name.substr(5) + ".txt";
}

std::string Plan::factor(const Condition& condition, const std::string& name) const {
  // Bounded by both lists, so a condition with fewer values than there are factor names yields an
  // empty string instead of a read past its end.
  for (std::size_t i = 0; i < factor_names.size() && i < condition.factors.size(); ++i) {
    if (factor_names[i] == name) return condition.factors[i];
  }
  return "";
}

int Plan::factor_position(const std::string& name) const {
  const auto found = std::find(factor_names.begin(), factor_names.end(), name);
  return found == factor_names.end() ? -1 : static_cast<int>(found - factor_names.begin());
}

namespace {

// read_plan compares the first line with this text exactly, so any change to it makes plans
// already written unreadable.
const char kPlanHeader[] = "run,condition,replication,seed,start_position,pattern_bytes,directory,definition";
// Named apart from the factors, which may be "input" and "pattern" themselves.
const char* const kConditionTail[] = {"parameter_file", "input_file", "pattern_file", "video_file"};

std::string conditions_header(const std::vector<std::string>& factor_names) {
  std::vector<std::string> header = {"condition"};
  header.insert(header.end(), factor_names.begin(), factor_names.end());
  header.insert(header.end(), std::begin(kConditionTail), std::end(kConditionTail));
  return csv_line(header);
}

bool relative_inside(const std::string& name) {
  // Refuses ".." anywhere, even within a longer name such as "a..b", so a stored name cannot climb
  // out of the sweep directory.
  return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos;
}

bool read_conditions(const std::string& path, Plan* plan, std::string* error) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> fields;
  // Five fields are the least: "condition" and the four tail columns, with no factor between them.
  if (!in || !std::getline(in, line) || !parse_csv_line(line, &fields) || fields.size() < 5 ||
      fields[0] != "condition" || fields[fields.size() - 1] != kConditionTail[3]) {
    *error = "cannot read the conditions of the sweep from " + path;
    return false;
  }
  // Whatever lies between the first column and the last four is a factor; with 8 fields, those at
  // 1 to 3.
  plan->factor_names.assign(fields.begin() + 1, fields.end() - 4);
  const std::size_t width = fields.size();
  for (int line_number = 2; std::getline(in, line); ++line_number) {
    std::int64_t number = 0;
    // The width is the header's, so every condition gets one value per factor name. The number
    // must be the next in sequence, as condition number n is later looked up at index n - 1.
    if (!parse_csv_line(line, &fields) || fields.size() != width || !parse_integer(fields[0], &number) ||
        number != static_cast<std::int64_t>(plan->conditions.size()) + 1 || !relative_inside(fields[width - 4])) {
      *error = path + " line " + std::to_string(line_number) + " is not a condition of the sweep";
      return false;
    }
    Condition condition;
    condition.number = static_cast<int>(number);
    condition.factors.assign(fields.begin() + 1, fields.end() - 4);
    condition.parameter_file = fields[width - 4];
    condition.input = fields[width - 3];
    condition.pattern = fields[width - 2];
    condition.video = fields[width - 1];
    plan->conditions.push_back(condition);
  }
  if (plan->conditions.empty()) {
    *error = path + " holds no condition";
    return false;
  }
  return true;
}

// Fills *run piece by piece, so after a false return it may hold some of the line's values and
// must be discarded, as read_plan does.
bool parse_run(const std::vector<std::string>& fields, int conditions, PlannedRun* run) {
  std::int64_t number = 0;
  std::int64_t condition = 0;
  std::int64_t start = 0;
  if (fields.size() != 8 || !parse_integer(fields[0], &number) || !parse_integer(fields[1], &condition) ||
      !parse_integer(fields[2], &run->replication) || !parse_integer(fields[4], &start) ||
      !parse_integer(fields[5], &run->pattern_bytes) || !relative_inside(fields[6])) {
    return false;
  }
  // Seeds use the whole 64 bits; they are written unsigned.
  const std::string& s = fields[3];
  // parse_integer stops at 18 characters, too few for a seed such as 18446744073709551615, hence
  // from_chars. It takes no sign for an unsigned type, and the check on stop refuses trailing
  // characters.
  std::uint64_t value = 0;
  const auto [stop, failure] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (failure != std::errc() || stop != s.data() + s.size()) return false;
  // The upper bounds protect what follows: the condition number indexes plan->conditions, and the
  // start position is narrowed to 32 bits.
  if (s.empty() || condition < 1 || condition > conditions || start < 0 || start > INT32_MAX ||
      run->pattern_bytes < 1 || run->replication < 0) {
    return false;
  }
  run->number = static_cast<int>(number);
  run->condition = static_cast<int>(condition);
  run->seed = value;
  run->start_position = static_cast<std::int32_t>(start);
  run->directory = fields[6];
  run->definition = fields[7];
  return true;
}

}  // namespace

// The definition of a condition is not written, so it is empty in a plan that was read back.
std::string conditions_csv_text(const Plan& plan) {
  std::string text = conditions_header(plan.factor_names) + "\n";
  for (const auto& condition : plan.conditions) {
    std::vector<std::string> row = {std::to_string(condition.number)};
    row.insert(row.end(), condition.factors.begin(), condition.factors.end());
    row.insert(row.end(), {condition.parameter_file, condition.input, condition.pattern, condition.video});
    text += csv_line(row) + "\n";
  }
  return text;
}

std::string plan_csv_text(const Plan& plan) {
  std::string text = std::string(kPlanHeader) + "\n";
  for (const auto& run : plan.runs) {
    text += csv_line({std::to_string(run.number), std::to_string(run.condition), std::to_string(run.replication),
                      std::to_string(run.seed), std::to_string(run.start_position),
                      std::to_string(run.pattern_bytes), run.directory, run.definition}) +
            "\n";
  }
  return text;
}

bool read_plan(const std::string& sweep_directory, Plan* plan, std::string* error) {
  *plan = Plan{};
  // The conditions come first: their count is the limit parse_run sets on each run's condition
  // number. *plan was cleared before, and after a failure it may be partly filled.
  if (!read_conditions(sweep_directory + "/" + kConditionsFile, plan, error)) return false;
  const std::string path = sweep_directory + "/" + kPlanFile;
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != kPlanHeader) {
    *error = path + " is not a sweep plan: its first line is not \"" + kPlanHeader + "\"";
    return false;
  }
  std::vector<std::string> fields;
  for (int line_number = 2; std::getline(in, line); ++line_number) {
    PlannedRun run;
    // Run numbers must follow the line order, 1, 2, 3, so a lost, repeated or reordered line is
    // refused.
    if (!parse_csv_line(line, &fields) || !parse_run(fields, static_cast<int>(plan->conditions.size()), &run) ||
        run.number != static_cast<int>(plan->runs.size()) + 1) {
      *error = path + " line " + std::to_string(line_number) + " is not a run of the plan";
      return false;
    }
    plan->runs.push_back(run);
  }
  if (plan->runs.empty()) {
    *error = path + " holds no run";
    return false;
  }
  return true;
}

}  // namespace quillon::sweep
