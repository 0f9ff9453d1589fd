// The runs of a sweep: which pattern and start position each run takes, its
// directory, the command line that runs it, and the plan file that records all
// this in the sweep directory so that `collect` can find the results later.
//
// Plan file DIR/plan.csv: a header line, then one line per run in run order:
//   run,pattern,start_position,directory,statistics_file
// with `directory` relative to DIR and `statistics_file` relative to it.
#ifndef QUILLON_TOOLS_SWEEP_SWEEP_PLAN_H_
#define QUILLON_TOOLS_SWEEP_SWEEP_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::sweep {

struct PlannedRun {
  int number = 0;                  // 1-based position in the order of the runs
  std::string pattern;             // the pattern file as the user named it
  std::int32_t start_position = 0;
  std::string directory;           // relative to the sweep directory
};

// The files each run gets (in the run directory) besides the simulator's own.
inline constexpr const char* kPlanFile = "plan.csv";
inline constexpr const char* kRunStdoutFile = "sweep-stdout.txt";
inline constexpr const char* kRunStderrFile = "sweep-stderr.txt";
inline constexpr const char* kRunStatusFile = "sweep-status";

// N start positions spread evenly over a pattern: floor(k * length / N) for
// k = 0 .. N-1. REQUIRES: 1 <= count <= length.
std::vector<std::int32_t> spread_starts(std::int64_t count, std::int64_t length);

// 0, step, 2 step, ... below length. REQUIRES: step >= 1.
std::vector<std::int32_t> stepped_starts(std::int64_t step, std::int64_t length);

// Reads whitespace-separated decimal start positions. Returns false with
// *error naming the file and the offending word.
bool read_start_list(const std::string& path, std::vector<std::int64_t>* starts, std::string* error);

// Directory of run `number` of `total`: "runs/0001" and so on, zero-padded to
// the width of the largest number (at least four digits).
std::string run_directory_name(int number, int total);

bool write_plan(const std::string& sweep_directory, const std::vector<PlannedRun>& runs,
                const std::string& statistics_path, std::string* error);
bool read_plan(const std::string& sweep_directory, std::vector<PlannedRun>* runs, std::string* statistics_path,
               std::string* error);

// The names one run hands to the simulator; each fits the simulator's limit.
struct RunArguments {
  std::string quillon;          // the program
  std::string parameter_file;   // absolute
  std::string pattern;          // -e
  std::string input;            // -i
  std::string output;           // -o, relative to the run directory
  std::int32_t start_position;  // -p
};

std::vector<std::string> run_argv(const RunArguments& arguments);

// One line for a shell: enter the run directory, run the simulator with its
// output and errors kept in the run directory, and record its exit status in
// the status file (written under a temporary name and then renamed).
std::string run_shell_command(const std::string& run_directory, const RunArguments& arguments);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_SWEEP_PLAN_H_
