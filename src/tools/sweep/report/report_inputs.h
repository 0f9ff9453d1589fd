// SPDX-License-Identifier: GPL-3.0-or-later
// What the report reads from a sweep directory besides the results: the
// sweep's times (DIR/run-times.csv, a line per run or --resume), its
// provenance (DIR/provenance.json) and the worst frames' snapshots that a
// video evaluation left in a run directory.
#ifndef QUILLON_TOOLS_SWEEP_REPORT_REPORT_INPUTS_H_
#define QUILLON_TOOLS_SWEEP_REPORT_REPORT_INPUTS_H_

#include <string>
#include <utility>
#include <vector>

#include "tools/sweep/plan/sweep_plan.h"
#include "tools/sweep/report/provenance.h"

namespace quillon::sweep {

inline constexpr const char* kRunTimesFile = "run-times.csv";

struct SweepTimes {
  bool recorded = false;
  int sessions = 0;  // lines: the run and each --resume
  double wall_seconds = 0;
  double cpu_seconds = 0;  // this program and every process it waited for
  int runs_made = 0;
};

// Adds a line "wall_seconds,cpu_seconds,runs_made" to DIR/run-times.csv
// (made with its header when missing). False with *error.
bool record_sweep_times(const std::string& sweep_directory, double wall_seconds, double cpu_seconds, int runs_made,
                        std::string* error);

// The sums over DIR/run-times.csv; not recorded when it is missing or unreadable.
SweepTimes read_sweep_times(const std::string& sweep_directory);

struct ProvenanceInput {
  std::string role, name, sha256;
};

struct Provenance {
  bool recorded = false;
  std::string problem;  // why a file that is there could not be read
  std::vector<std::pair<std::string, std::string>> fields;  // label, text, in a fixed order
  std::vector<std::string> command_line;
  std::vector<ProvenanceInput> inputs;
};

// Reads DIR/provenance.json; a key it lacks reads "not recorded".
Provenance read_provenance(const std::string& sweep_directory);

struct Snapshot {
  std::string name;  // relative to the sweep directory
  std::string png;   // the file's bytes
};

// The PNG pictures in the first `most` run directories of `condition` (in the
// directories themselves and one folder down), in run and name order, at most
// `most` of them and none above `largest_bytes`.
std::vector<Snapshot> find_snapshots(const std::string& sweep_directory, const Plan& plan, int condition,
                                     std::size_t most = 8, std::size_t largest_bytes = 2 << 20);

// The bytes in base64 (RFC 4648, padded), as a data: address takes them.
// REQUIRES: bytes.size() <= largest_bytes of find_snapshots, far below 2 GiB.
std::string base64(const std::string& bytes);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_REPORT_REPORT_INPUTS_H_
