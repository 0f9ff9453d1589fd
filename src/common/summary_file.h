// SPDX-License-Identifier: GPL-3.0-or-later
// The summary file "data.txt" of a run.
#ifndef QUILLON_COMMON_SUMMARY_FILE_H_
#define QUILLON_COMMON_SUMMARY_FILE_H_

#include <string>
#include <string_view>

#include "quillon/simulation.h"  // kSummaryPath

namespace quillon {

// The summary file "data.txt" in the current directory, to which each agent
// appends one value of a run's statistics. It is opened at the first append
// and kept open until the owner goes: a run appends three values one after
// the other, and opening the file once costs a third. Each append is written
// at once, and a summary file that cannot be opened or written costs only
// that value: an error line on standard error names it, and the run goes on.
class SummaryFile {
 public:
  SummaryFile() = default;
  ~SummaryFile();  // closes the file; a failure is the last append's
  SummaryFile(const SummaryFile&) = delete;
  SummaryFile& operator=(const SummaryFile&) = delete;

  void append(std::string_view module_name, const std::string& text);

 private:
  int fd_ = -1;
  std::string last_module_;     // of the last append that wrote
  bool last_reported_ = false;  // its failure already reported
};

}  // namespace quillon

#endif  // QUILLON_COMMON_SUMMARY_FILE_H_
