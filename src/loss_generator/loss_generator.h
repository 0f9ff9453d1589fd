// SPDX-License-Identifier: GPL-3.0-or-later
// The loss generator: decides frame by frame which radio link frames arrive
// corrupted, by walking a recorded bit-error pattern cyclically, and counts
// bits and frames passed and hit.
#ifndef QUILLON_LOSS_GENERATOR_LOSS_GENERATOR_H_
#define QUILLON_LOSS_GENERATOR_LOSS_GENERATOR_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/parameter_file.h"
#include "common/run_files.h"
#include "common/summary_file.h"
#include "loss_generator/pattern_bytes.h"

namespace quillon {

namespace testing {
class LossGeneratorProbe;
}  // namespace testing

class LossGenerator {
 public:
  LossGenerator() = default;
  LossGenerator(const LossGenerator&) = delete;
  LossGenerator& operator=(const LossGenerator&) = delete;

  // Loads the pattern named by `settings` (the -e override already in place;
  // mapped, or read whole where it cannot be mapped) and takes its start
  // position; `pos_err` replaces the start position when it lies inside the
  // pattern. The pattern file is opened through `files`. `log` must stay open
  // while the generator is used. Every failure ends the run.
  void init(const LossGeneratorSettings& settings, RunFiles& files, std::FILE* log,
            std::int64_t pos_err);

  // Passes a frame of `frame_bits` bits through the pattern; true when at
  // least one of its bits is hit. Ends the run if frame_bits % 8 != 0.
  // REQUIRES: init succeeded.
  bool apply_errors(std::int32_t frame_bits);

  // Writes the statistics block and appends bits_total to the summary file.
  void write_statistics(std::FILE* statistics, SummaryFile& summary);

  std::int64_t pattern_length() const { return pattern_length_; }
  // The set bits of the pattern bytes used so far, counted when asked for:
  // the frames used the bytes from the start position on, one after the
  // other, so their count needs no work per frame.
  std::uint64_t bits_in_error() const;
  std::uint64_t frames_in_error() const { return frames_in_error_; }

 private:
  // Reads the walk's state below; tests only.
  friend class testing::LossGeneratorProbe;

  const char* const name_ = "LOSS-GENERATOR";
  std::FILE* log_ = nullptr;         // not owned
  std::string pattern_path_;
  PatternBytes pattern_;  // pattern_length_ bytes, loaded once
  std::int64_t pattern_length_ = 0;
  std::int32_t start_position_ = 0;  // from the parameter file, or the override
  // Invariant after init: position_ < pattern_length_.
  std::size_t position_ = 0;
  std::uint64_t bits_total_ = 0;
  std::uint64_t frames_total_ = 0;
  std::uint64_t frames_in_error_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_LOSS_GENERATOR_LOSS_GENERATOR_H_
