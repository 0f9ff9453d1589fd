// SPDX-License-Identifier: GPL-3.0-or-later
// What a run made in a worker may do with the outputs that the sweep removes
// right after it (--keep results), instead of making files only to remove
// them: the log report goes nowhere, the output stream into a file in memory
// that the sweep reads. Each is left out only where its name would be a new
// file (nothing of that name is there, and its directory is); a name that is
// taken is opened, and fails, as usual, and every check of the names is made
// as for any run.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_UNKEPT_OUTPUTS_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_UNKEPT_OUTPUTS_H_

#include <cstdio>
#include <string>
#include <type_traits>

#include "quillon/output_opener.h"

namespace quillon::sweep {

// What the sweep lets a run leave out, and what the run did. It lives in a
// page that the sweep shares with its worker, so that the sweep sees what the
// run did also when the run killed the worker: plain data only.
struct UnkeptOutputs {
  bool log_report_wanted = true;  // false: the log report goes nowhere
  int output_stream_fd = -1;      // >= 0: the output stream is written to this file instead
  bool log_report_left_out = false;
  bool output_stream_diverted = false;  // written to output_stream_fd
};
static_assert(std::is_trivially_copyable_v<UnkeptOutputs> &&
                  std::is_standard_layout_v<UnkeptOutputs>,
              "UnkeptOutputs is shared between processes as raw bytes");

// The opener of a run in a worker: sets the two results of `shared` as it
// opens the files.
class UnkeptOutputOpener final : public OutputOpener {
 public:
  // `shared` (not owned) must outlive the run; its results start false.
  explicit UnkeptOutputOpener(UnkeptOutputs* shared);

  bool keeps(RunOutput output) const override;
  std::FILE* open(RunOutput output, const std::string& path, const char* mode,
                  bool name_is_free) override;

 private:
  UnkeptOutputs* const shared_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_UNKEPT_OUTPUTS_H_
