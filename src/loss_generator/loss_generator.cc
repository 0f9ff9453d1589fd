// SPDX-License-Identifier: GPL-3.0-or-later
#include "loss_generator/loss_generator.h"

#include <cassert>
#include <memory>

#include "common/agent_input.h"
#include "common/diagnostics.h"
#include "common/parameter_scanner.h"
#include "common/run_files.h"
#include "common/statistics_math.h"
#include "loss_generator/pattern_walk.h"

namespace quillon {

namespace {

// The generator's lines of the statistics file, below its heading.
constexpr std::string_view kStatisticsLines = text_block(R"(
total number of bits transmitted:      %10d
number of erroneous bits:              %10d
bit error rate:                      %e

total number of frames transmitted:    %10d
number of erroneous frames:            %10d
frame error rate:                    %e
)");

// A regular pattern file up to this size is read rather than mapped: reading
// a few pages costs less than mapping, faulting in and unmapping them.
constexpr std::size_t kReadNotMappedBytes = 16 << 10;

}  // namespace

void LossGenerator::init(const LossGeneratorSettings& settings, RunFiles& files, std::FILE* log,
                         std::int64_t pos_err) {
  log_ = log;
  log_line(log_, "%s: start initialization process\n", name_);
  pattern_path_ = settings.pattern_path;

  // Closed on every way out, a fatal error too: runs in one long-lived
  // process (the sweep's workers) must not lose a descriptor per failed run.
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> pattern_stream(
      open_agent_input(files, name_, pattern_path_), &std::fclose);
  std::FILE* const pattern_file = pattern_stream.get();
  log_line(log_, "%s: reading bit error pattern from binary file %s\n", name_, pattern_path_);
  pattern_length_ = agent_input_size(files, pattern_file, name_, pattern_path_,
                                     "!!error in module %s: can't get length of file %s\n");
  log_line(log_, "%s: bit error pattern is of length %d bytes\n", name_, pattern_length_);

  std::string small_pattern;
  if (pattern_length_ > 0 && files.read_small_input(pattern_file, kReadNotMappedBytes, &small_pattern) &&
      small_pattern.size() == static_cast<std::size_t>(pattern_length_)) {
    pattern_.adopt(std::move(small_pattern));
  } else {
    switch (pattern_.load(pattern_file, static_cast<std::size_t>(pattern_length_))) {
      case PatternBytes::LoadStatus::kLoaded:
        break;
      case PatternBytes::LoadStatus::kNoMemory:
        fatal_error("!!error in module %s: cannot allocate enough memory to store bit error pattern\n",
                    name_);
      case PatternBytes::LoadStatus::kUnreadable:
        fatal_error("!!error in module %s: could not read error pattern from file %s\n", name_,
                    pattern_path_);
    }
  }

  // A start position is a 32-bit number: a value beyond it is refused (or,
  // as an override, ignored), never taken as another position.
  const auto is_start_position = [this](std::int64_t bytes) {
    return bytes >= 0 && bytes <= INT32_MAX && bytes < pattern_length_;
  };
  if (is_start_position(pos_err)) {
    start_position_ = static_cast<std::int32_t>(pos_err);
  } else if (is_start_position(settings.start_position_bytes)) {
    start_position_ = static_cast<std::int32_t>(settings.start_position_bytes);
  } else {
    // On a pattern of ordinary size the value shows as the 32-bit reading of
    // "%d" gives it; on a longer one its 32-bit limit would be a legal start,
    // so the value shows as written.
    const std::int64_t shown = pattern_length_ > INT32_MAX
                                   ? settings.start_position_bytes
                                   : saturate_to_int32(settings.start_position_bytes);
    fatal_error("!!error in module %s: illegal value %d for pattern start position\n", name_,
                shown);
  }
  log_line(log_, "%s: starting at byte %d in the error pattern\n", name_, start_position_);
  position_ = static_cast<std::size_t>(start_position_);
  log_line(log_, "%s: end initialization process\n", name_);
}

bool LossGenerator::apply_errors(std::int32_t frame_bits) {
  if (frame_bits % 8 != 0) {
    fatal_error("!!error in module %s: frame size %d is not a multiple of eight bits\n", name_,
                frame_bits);
  }
  assert(position_ < static_cast<std::size_t>(pattern_length_));
  bool hit = false;
  if (frame_bits > 0) {
    const auto frame_bytes = static_cast<std::uint64_t>(frame_bits / 8);
    hit = consume_pattern(pattern_.data(), static_cast<std::size_t>(pattern_length_), &position_,
                          frame_bytes);
    bits_total_ += 8 * frame_bytes;
  }
  ++frames_total_;
  if (hit) ++frames_in_error_;
  return hit;
}

std::uint64_t LossGenerator::bits_in_error() const {
  if (bits_total_ == 0) return 0;
  return count_cyclic_set_bits(pattern_.data(), static_cast<std::size_t>(pattern_length_),
                               static_cast<std::size_t>(start_position_), bits_total_ / 8);
}

void LossGenerator::write_statistics(std::FILE* statistics, SummaryFile& summary) {
  const std::uint64_t bits_in_error = this->bits_in_error();
  const double bit_error_rate = ratio(bits_in_error, bits_total_);
  const double frame_error_rate = ratio(frames_in_error_, frames_total_);
  print_statistics_heading(statistics, name_);
  print_to(statistics, kStatisticsLines, bits_total_, bits_in_error, bit_error_rate,
           frames_total_, frames_in_error_, frame_error_rate);
  summary.append(name_, format("%d\t", bits_total_));
}

}  // namespace quillon
