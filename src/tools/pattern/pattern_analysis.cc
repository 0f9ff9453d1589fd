// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_analysis.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "quillon/pattern.h"

namespace quillon::pattern {

namespace {

// Walking the frames with the hit rule costs one pass over frames_per_period *
// frame_bytes pattern bytes; above this the zero-run count is used instead.
constexpr std::uint64_t kWalkBudgetBytes = std::uint64_t{1} << 28;

// Receives the runs of the cyclic bit sequence, alternating in value, with the
// run that crosses the end of the pattern joined into one. Groups the runs
// into bursts.
class BurstCollector {
 public:
  explicit BurstCollector(PatternSummary* summary) : summary_(summary) {}

  void run(bool errors, std::uint64_t length_bits) {
    if (errors) {
      current_bits_ = open_ ? current_bits_ + pending_zero_bits_ + length_bits : length_bits;
      open_ = true;
      pending_zero_bits_ = 0;
      return;
    }
    summary_->error_free_runs.add(length_bits);
    if (length_bits < summary_->gap_bits) {
      if (open_) {
        pending_zero_bits_ = length_bits;
      } else {
        leading_zero_bits_ = length_bits;  // only the very first run gets here
      }
      return;
    }
    // A break: it ends the burst in progress.
    if (!seen_break_) {
      seen_break_ = true;
      // The first burst may continue the last one across the pattern's end,
      // so it is held back until finish().
      head_open_ = open_;
      head_bits_ = current_bits_;
    } else if (open_) {
      summary_->bursts.add(current_bits_);
    }
    open_ = false;
    pending_zero_bits_ = 0;
  }

  void finish() {
    if (!seen_break_) {
      // No stretch of error-free bits ever separates errors: one endless burst.
      if (open_) summary_->bursts.add(summary_->length_bits);
      return;
    }
    if (open_ && head_open_) {
      summary_->bursts.add(current_bits_ + pending_zero_bits_ + leading_zero_bits_ + head_bits_);
    } else if (open_) {
      summary_->bursts.add(current_bits_);
    } else if (head_open_) {
      summary_->bursts.add(head_bits_);
    }
  }

 private:
  PatternSummary* summary_;
  bool open_ = false;                    // a burst has begun since the last break
  std::uint64_t current_bits_ = 0;       // its length up to its latest error
  std::uint64_t pending_zero_bits_ = 0;  // correct bits after that error
  std::uint64_t leading_zero_bits_ = 0;  // correct bits before the first error
  bool seen_break_ = false;
  bool head_open_ = false;               // a burst ended at the first break
  std::uint64_t head_bits_ = 0;
};

// Splits the bits into runs of equal value and hands them to the collector,
// joining the last run with the first when they have the same value.
class RunSplitter {
 public:
  explicit RunSplitter(BurstCollector* collector) : collector_(collector) {}

  // Takes `count` channel bits from the top of `bits`, the first at bit 63.
  // REQUIRES: 0 < count <= 64 and the bits below them are zero.
  void add_word(std::uint64_t bits, unsigned count) {
    if ((bits == 0 && !value_) || (bits == (~std::uint64_t{0} << (64 - count)) && value_)) {
      length_bits_ += count;
      return;
    }
    // One step per run inside the word, not per bit.
    unsigned used = 0;
    while (used < count) {
      const std::uint64_t rest = bits << used;  // the next bit at the top
      const bool bit = (rest >> 63) != 0;
      unsigned same = static_cast<unsigned>(bit ? std::countl_one(rest) : std::countl_zero(rest));
      if (same > count - used) same = count - used;
      add_bits(bit, same);
      used += same;
    }
  }

  void finish() {
    if (!have_first_) {
      collector_->run(value_, length_bits_);
    } else if (value_ == first_value_) {
      collector_->run(value_, length_bits_ + first_length_bits_);
    } else {
      collector_->run(value_, length_bits_);
      collector_->run(first_value_, first_length_bits_);
    }
    collector_->finish();
  }

 private:
  void add_bits(bool bit, std::uint64_t count) {
    if (bit == value_ || length_bits_ == 0) {
      value_ = bit;
      length_bits_ += count;
      return;
    }
    if (!have_first_) {
      have_first_ = true;
      first_value_ = value_;
      first_length_bits_ = length_bits_;
    } else {
      collector_->run(value_, length_bits_);
    }
    value_ = bit;
    length_bits_ = count;
  }

  BurstCollector* collector_;
  bool value_ = false;
  std::uint64_t length_bits_ = 0;
  bool have_first_ = false;
  bool first_value_ = false;
  std::uint64_t first_length_bits_ = 0;
};

// Calls visit(begin, length) for every maximal cyclic run of zero bytes.
// REQUIRES: some byte is non-zero.
template <typename Visit>
void for_each_zero_run(const unsigned char* pattern, std::size_t length, Visit visit) {
  std::size_t first_nonzero = 0;
  while (pattern[first_nonzero] == 0) ++first_nonzero;
  std::uint64_t run_begin = 0;
  std::uint64_t run_length = 0;
  // Walks [from, to) of the pattern, eight zero bytes at a time where it can.
  auto walk = [&](std::size_t from, std::size_t to) {
    std::size_t index = from;
    while (index < to) {
      std::uint64_t word = 0;
      if (to - index >= 8) std::memcpy(&word, pattern + index, sizeof word);
      if (to - index >= 8 && word == 0) {
        if (run_length == 0) run_begin = index;
        run_length += 8;
        index += 8;
        continue;
      }
      if (pattern[index] == 0) {
        if (run_length == 0) run_begin = index;
        ++run_length;
      } else if (run_length > 0) {
        visit(run_begin, run_length);
        run_length = 0;
      }
      ++index;
    }
  };
  // From just after the first non-zero byte round to it again, which ends the
  // last run.
  walk(first_nonzero + 1, length);
  walk(0, first_nonzero + 1);
}

bool all_zero(const unsigned char* pattern, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (pattern[i] != 0) return false;
  }
  return true;
}

}  // namespace

void reverse_bits_of_each_byte(std::vector<unsigned char>* bytes) {
  for (unsigned char& byte : *bytes) {
    unsigned reversed = 0;
    for (int i = 0; i < 8; ++i) reversed |= ((byte >> i) & 1u) << (7 - i);
    byte = static_cast<unsigned char>(reversed);
  }
}

void RunLengths::add(std::uint64_t length_bits) {
  ++count;
  total_bits += length_bits;
  if (length_bits > longest_bits) longest_bits = length_bits;
  ++histogram[static_cast<std::size_t>(std::bit_width(length_bits) - 1)];
}

double RunLengths::mean_bits() const {
  return count == 0 ? 0.0 : static_cast<double>(total_bits) / static_cast<double>(count);
}

PatternSummary summarize_pattern(const unsigned char* pattern, std::size_t length,
                                 std::uint64_t gap_bits, BitOrder order) {
  PatternSummary summary;
  summary.length_bytes = length;
  summary.length_bits = static_cast<std::uint64_t>(length) * 8;
  summary.error_bits = count_set_bits(pattern, length);
  summary.bit_error_rate =
      static_cast<double>(summary.error_bits) / static_cast<double>(summary.length_bits);
  summary.gap_bits = gap_bits;
  BurstCollector collector(&summary);
  RunSplitter splitter(&collector);
  unsigned char reversed[256];
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) bits |= ((byte >> i) & 1u) << (7 - i);
    reversed[byte] = static_cast<unsigned char>(order == BitOrder::kMsbFirst ? byte : bits);
  }
  for (std::size_t i = 0; i < length; i += 8) {
    const std::size_t bytes = std::min<std::size_t>(8, length - i);
    std::uint64_t word = 0;
    for (std::size_t j = 0; j < 8; ++j) word = (word << 8) | (j < bytes ? reversed[pattern[i + j]] : 0u);
    splitter.add_word(word, static_cast<unsigned>(8 * bytes));
  }
  splitter.finish();
  return summary;
}

std::uint64_t count_clean_frames(const unsigned char* pattern, std::size_t length,
                                 std::uint64_t frame_bytes, std::uint64_t start_byte) {
  const std::uint64_t classes = std::gcd(static_cast<std::uint64_t>(length), frame_bytes);
  if (all_zero(pattern, length)) return length / classes;
  // A frame starting at byte a is clean when bytes [a, a + frame_bytes) are all
  // zero; the starts visited are those congruent to start_byte modulo classes.
  const std::uint64_t wanted = start_byte % classes;
  std::uint64_t clean = 0;
  for_each_zero_run(pattern, length, [&](std::uint64_t begin, std::uint64_t run_bytes) {
    if (run_bytes < frame_bytes) return;
    const std::uint64_t starts = run_bytes - frame_bytes + 1;
    const std::uint64_t first = (wanted + classes - begin % classes) % classes;
    if (first < starts) clean += 1 + (starts - 1 - first) / classes;
  });
  return clean;
}

FrameSummary summarize_frames(const unsigned char* pattern, std::size_t length,
                              std::uint64_t frame_bytes, std::uint64_t start_byte) {
  FrameSummary summary;
  const std::uint64_t length_bytes = length;
  const std::uint64_t classes = std::gcd(length_bytes, frame_bytes);
  summary.frame_bytes = frame_bytes;
  summary.start_byte = start_byte;
  summary.frames_per_period = length_bytes / classes;
  const bool any_error = !all_zero(pattern, length);

  if (!any_error || frame_bytes >= length_bytes) {
    // No errors at all, or every frame covers the whole pattern.
    summary.frames_in_error = any_error ? summary.frames_per_period : 0;
    summary.passing_start_bytes = any_error ? 0 : length_bytes;
  } else {
    if (summary.frames_per_period <= kWalkBudgetBytes / frame_bytes) {
      std::size_t position = static_cast<std::size_t>(start_byte);
      for (std::uint64_t frame = 0; frame < summary.frames_per_period; ++frame) {
        if (consume_pattern(pattern, length, &position, frame_bytes) != 0) {
          ++summary.frames_in_error;
        }
      }
    } else {
      summary.frames_in_error = summary.frames_per_period -
                                count_clean_frames(pattern, length, frame_bytes, start_byte);
    }
    // Frames from start a visit exactly the starts congruent to a modulo
    // `classes`, so whether frames ever pass is decided per residue class.
    std::vector<bool> passes(static_cast<std::size_t>(classes), false);
    std::uint64_t passing_classes = 0;
    for_each_zero_run(pattern, length, [&](std::uint64_t begin, std::uint64_t run_bytes) {
      if (run_bytes < frame_bytes || passing_classes == classes) return;
      const std::uint64_t starts = std::min(run_bytes - frame_bytes + 1, classes);
      for (std::uint64_t t = 0; t < starts; ++t) {
        const std::size_t residue = static_cast<std::size_t>((begin + t) % classes);
        if (!passes[residue]) {
          passes[residue] = true;
          ++passing_classes;
        }
      }
    });
    summary.passing_start_bytes = passing_classes * (length_bytes / classes);
  }
  summary.frame_error_rate = static_cast<double>(summary.frames_in_error) /
                             static_cast<double>(summary.frames_per_period);
  summary.passing_share =
      static_cast<double>(summary.passing_start_bytes) / static_cast<double>(length_bytes);
  return summary;
}

}  // namespace quillon::pattern
