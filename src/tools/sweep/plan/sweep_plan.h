// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a sweep: its conditions (one per point of the factors' grid)
// and its runs (each condition once per replication), and the files that
// record them in the sweep directory so that every run, `collect` and a
// resumed sweep find them again:
//
//   DIR/conditions.csv      a header "condition,<factor>...,parameter_file,input_file,pattern_file,video_file",
//                           then one line per condition in condition order;
//                           parameter_file is relative to DIR, input, pattern
//                           and video absolute (pattern empty for a generated
//                           channel, video empty unless --video)
//   DIR/conditions/0001.txt the parameter file of each condition
//   DIR/plan.csv            a header "run,condition,replication,seed,start_position,pattern_bytes,directory,definition",
//                           then one line per run in run order; directory is
//                           relative to DIR; pattern_bytes is the length of a
//                           recorded pattern, or the length first generated;
//                           definition is the run's digest (below)
//
// A run's definition is the SHA-256 of what makes it: its condition's
// parameter file text, the digests of its input stream, recorded pattern and
// sent video, its channel and its seed or start position. Two runs with one
// definition give the same results, however their files were named and from
// wherever the sweep was started, so a sweep that grows reuses them.
#ifndef QUILLON_TOOLS_SWEEP_PLAN_SWEEP_PLAN_H_
#define QUILLON_TOOLS_SWEEP_PLAN_SWEEP_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::sweep {

struct Condition {
  int number = 0;                    // 1-based
  std::vector<std::string> factors;  // one value per factor name
  std::string parameter_file;        // relative to the sweep directory
  std::string input;                 // the input stream, absolute
  std::string pattern;               // a recorded pattern, absolute; empty when generated
  std::string video;                 // the sent H.264 stream to evaluate against; empty: none
  std::string definition;            // digest of what defines the condition (not kept in conditions.csv)
};

struct PlannedRun {
  int number = 0;     // 1-based position in the order of the runs
  int condition = 0;  // its condition's number
  std::int64_t replication = 0;  // from 0, within the condition
  std::uint64_t seed = 0;        // generated channel: the seed; else 0
  std::int32_t start_position = 0;
  std::int64_t pattern_bytes = 0;
  std::string directory;  // relative to the sweep directory
  std::string definition;  // digest of what defines the run
};

struct Plan {
  std::vector<std::string> factor_names;
  std::vector<Condition> conditions;
  std::vector<PlannedRun> runs;

  const Condition& condition_of(const PlannedRun& run) const { return conditions[run.condition - 1]; }
  // The value of the named factor for a condition, or empty when there is no such factor.
  std::string factor(const Condition& condition, const std::string& name) const;
  // The place of the named factor in factor_names, or -1.
  int factor_position(const std::string& name) const;
  // True when the runs are evaluated as video (--video).
  bool has_video() const { return !conditions.empty() && !conditions.front().video.empty(); }
  // The video figures the runs' evaluations gave ("video_mean_psnr_db", ...),
  // found when the results are read (see video_figure_names()).
  std::vector<std::string> video_figures;
};

// The files each run gets (in the run directory) besides the simulator's own.
inline constexpr const char* kConditionsFile = "conditions.csv";
inline constexpr const char* kPlanFile = "plan.csv";
inline constexpr const char* kRunStdoutFile = "sweep-stdout.txt";
inline constexpr const char* kRunStderrFile = "sweep-stderr.txt";
inline constexpr const char* kRunStatusFile = "sweep-status";
inline constexpr const char* kRunPatternFile = "sweep-pattern.bin";
inline constexpr const char* kRunVideoErrorFile = "sweep-video-error.txt";
inline constexpr const char* kRunJobErrorsFile = "sweep-job.txt";  // errors of a job run by the pool
// A status file line "sha256:FILE HEX" holds the digest of one result file of the run.
inline constexpr const char* kResultDigestPrefix = "sha256:";

// Parses a whole decimal word (at most 18 digits, with an optional sign).
bool parse_integer(const std::string& word, std::int64_t* value);

// N start positions spread evenly over a pattern: floor(k * length / N) for
// k = 0 .. N-1. REQUIRES: 1 <= count <= length.
std::vector<std::int32_t> spread_starts(std::int64_t count, std::int64_t length);

// 0, step, 2 step, ... below length. REQUIRES: step >= 1.
std::vector<std::int32_t> stepped_starts(std::int64_t step, std::int64_t length);

// Reads whitespace-separated decimal start positions, and the file's bytes
// into *text when it is given. Returns false with *error naming the file and
// the offending word.
bool read_start_list(const std::string& path, std::vector<std::int64_t>* starts, std::string* error,
                     std::string* text = nullptr);

// Directory of run `number` of `total`: "runs/0001" and so on, zero-padded to
// the width of the largest number (at least four digits).
std::string run_directory_name(int number, int total);

// The parameter file of condition `number`: "conditions/0001.txt".
std::string condition_file_name(int number, int total);

// The texts of conditions.csv and plan.csv.
std::string conditions_csv_text(const Plan& plan);
std::string plan_csv_text(const Plan& plan);

// Reads both files back. False with *error naming the file and line.
bool read_plan(const std::string& sweep_directory, Plan* plan, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_PLAN_SWEEP_PLAN_H_
