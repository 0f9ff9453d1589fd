// SPDX-License-Identifier: GPL-3.0-or-later
// How a run opens the files it writes. Once the checks of the names are done
// (no output is one of the inputs, no two outputs are one file), the run asks
// its OutputOpener for each output it creates or empties. A run started from
// the command line opens the file of each name; a program that makes runs in
// its own process may give a run an opener of its own that puts an output
// elsewhere.
#ifndef QUILLON_QUILLON_OUTPUT_OPENER_H_
#define QUILLON_QUILLON_OUTPUT_OPENER_H_

#include <cstdio>
#include <string>

namespace quillon {

// The files a run creates or empties ("data.txt" is only appended to).
enum class RunOutput { kLogReport, kStatistics, kOutputStream };

class OutputOpener {
 public:
  // Whether the run's `output` ends up in the file of its name; an output
  // that does not needs no room on that file's disk.
  virtual bool keeps(RunOutput output) const = 0;

  // Opens `path` for writing with fopen's `mode` as the run's `output`.
  // `name_is_free`: nothing of that name is there (so a new file would be
  // made). Returns nullptr, errno set, when it cannot be opened.
  virtual std::FILE* open(RunOutput output, const std::string& path, const char* mode,
                          bool name_is_free) = 0;

 protected:
  ~OutputOpener() = default;  // a run does not own its opener
};

// Every output to the file of its name.
class FileOpener final : public OutputOpener {
 public:
  bool keeps(RunOutput) const override { return true; }
  std::FILE* open(RunOutput, const std::string& path, const char* mode, bool) override {
    return std::fopen(path.c_str(), mode);
  }
};

}  // namespace quillon

#endif  // QUILLON_QUILLON_OUTPUT_OPENER_H_
