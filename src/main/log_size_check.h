// SPDX-License-Identifier: GPL-3.0-or-later
// The check that a run's log report fits where it is written.
//
// A record stamped far in the future makes the run wait for it, and every
// interval of the wait writes log lines: a stream of a few hundred bytes can
// fill a disk. Before the log report is opened, the driver works out the
// least number of bytes the log report must take, and ends the run before
// any file is touched when that is more than the space free to the user
// where the log report is written.
#ifndef QUILLON_MAIN_LOG_SIZE_CHECK_H_
#define QUILLON_MAIN_LOG_SIZE_CHECK_H_

#include <cstdint>
#include <optional>

#include "common/parameter_file.h"

namespace quillon {

// What the log report's disk needs to be known of the input stream: the
// records from its start that can be read whole.
struct StreamPrefix {
  std::int64_t latest_due_ms = 0;  // the latest time stamp among them, at least 0
  // SDU bytes (an upper bound) and count of the records before the first one
  // stamped latest_due_ms: the most data the link can send before then.
  std::int64_t sdu_bytes_before = 0;
  std::int64_t sdus_before = 0;
};

// The prefix of the regular file `input_path` with the packet data agent's
// settings; nothing when it is no regular file or cannot be read.
std::optional<StreamPrefix> scan_stream_prefix(const std::string& input_path,
                                               const PacketDataAgentSettings& settings);

// The least number of bytes the log report of a run takes while its clock
// goes from 0 to `prefix.latest_due_ms`, given the radio link settings and
// the pattern's length in bytes (used with fully-persistent ARQ only). Every
// interval of that time either writes a per-frame line or sends data or a
// retransmission; what the settings allow of the latter is left out, and the
// rest count the shortest per-frame line each. 0 when the settings are
// invalid (the run then ends in the agents' checks).
std::int64_t least_log_report_bytes(const RadioLinkAgentSettings& link, const StreamPrefix& prefix,
                                    std::int64_t pattern_length_bytes);

// Ends the run with "!!error in module MAIN: the log report %s needs at
// least %d bytes, more than the %d bytes free where it is written" when
// the log report (a regular file or a new name) cannot fit. A log report that
// is a pipe or a device, or that `kept` says goes nowhere when it is a new
// name, is not checked. `parameters` has the overrides in place.
void check_log_report_fits(const RunParameters& parameters, bool kept);

}  // namespace quillon

#endif  // QUILLON_MAIN_LOG_SIZE_CHECK_H_
