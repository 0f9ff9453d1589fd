// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quillon/pattern.h"
#include "tools/common/random.h"

namespace quillon::pattern {
namespace {

using Bytes = std::vector<unsigned char>;

// Checks the run and frame analysis in two ways: tables of hand-worked patterns, and random
// patterns compared with slower, simpler calculations. Run statistics are reduced to a small
// comparable triple and checked against a reference built from error positions. Frame results are
// checked against a walk that applies the hit rule to one frame after another. The random tests
// use fixed seeds and name the trial on failure.
struct Runs {
  std::uint64_t count, total_bits, longest_bits;
};

// Leaves the histogram out, so only CountsAndHistogram checks the buckets.
Runs runs_of(const RunLengths& runs) { return {runs.count, runs.total_bits, runs.longest_bits}; }

bool operator==(const Runs& a, const Runs& b) {
  return a.count == b.count && a.total_bits == b.total_bits && a.longest_bits == b.longest_bits;
}

// Lets a failed comparison print the three numbers in the order the tables list them.
std::ostream& operator<<(std::ostream& out, const Runs& r) {
  return out << "{" << r.count << ", " << r.total_bits << ", " << r.longest_bits << "}";
}

TEST(PatternToolAnalysisTest, BurstsAndErrorFreeRunsOfTheCyclicPattern) {
  const struct {
    const char* name;
    Bytes pattern;
    std::uint64_t gap_bits;
    BitOrder order;
    // Each triple is count, total bits, longest. In "head joins tail over a short gap" the errors
    // are bits 2 and 29 of 32. The four correct bits 30, 31, 0 and 1 are fewer than the gap of 5,
    // so one burst of 6 bits spans the end, and bits 3 to 28 form the 26-bit run.
    Runs bursts, error_free;
  } cases[] = {
      {"no errors", {0x00, 0x00}, 8, BitOrder::kMsbFirst, {0, 0, 0}, {1, 16, 16}},
      {"all errors: one endless burst", {0xFF}, 8, BitOrder::kMsbFirst, {1, 8, 8}, {0, 0, 0}},
      {"gap shorter than every run", {0xA5}, 4, BitOrder::kMsbFirst, {1, 8, 8}, {3, 4, 2}},
      {"one error", {0x00, 0x10}, 8, BitOrder::kMsbFirst, {1, 1, 1}, {1, 15, 15}},
      {"burst across the end joins", {0x80, 0x01}, 8, BitOrder::kMsbFirst, {1, 2, 2}, {1, 14, 14}},
      {"1010 0000, gap 2", {0xA0}, 2, BitOrder::kMsbFirst, {1, 3, 3}, {2, 6, 5}},
      {"1010 0000, gap 1", {0xA0}, 1, BitOrder::kMsbFirst, {2, 2, 1}, {2, 6, 5}},
      {"bits 31 and 0 are one burst", {0x80, 0x00, 0x18, 0x01}, 4, BitOrder::kMsbFirst,
       {2, 4, 2}, {2, 28, 18}},
      {"head joins tail over a short gap", {0x20, 0x00, 0x00, 0x04}, 5, BitOrder::kMsbFirst,
       {1, 6, 6}, {2, 30, 26}},
      {"msb first: bits 7 and 8 touch", {0x01, 0x80, 0x00}, 8, BitOrder::kMsbFirst,
       {1, 2, 2}, {1, 22, 22}},
      {"lsb first: bits 0 and 15", {0x01, 0x80, 0x00}, 8, BitOrder::kLsbFirst,
       {2, 2, 1}, {2, 22, 14}},
  };
  for (const auto& c : cases) {
    const PatternSummary s = summarize_pattern(c.pattern.data(), c.pattern.size(), c.gap_bits, c.order);
    EXPECT_EQ(runs_of(s.bursts), c.bursts) << c.name;
    EXPECT_EQ(runs_of(s.error_free_runs), c.error_free) << c.name;
    EXPECT_EQ(s.length_bits, 8 * c.pattern.size()) << c.name;
  }
}

// A plain reference: list the error positions, take the cyclic gaps between
// them, and cut bursts at the gaps of at least gap_bits.
void reference_runs(const Bytes& pattern, std::uint64_t gap_bits, Runs* bursts, Runs* error_free) {
  const std::uint64_t n = 8 * pattern.size();
  std::vector<std::uint64_t> errors;
  for (std::uint64_t bit = 0; bit < n; ++bit) {
    // Bit 0 is the top bit of byte 0, so the reference matches only summaries made with kMsbFirst.
    if ((pattern[bit / 8] >> (7 - bit % 8)) & 1u) errors.push_back(bit);
  }
  *bursts = {0, 0, 0};
  *error_free = {0, 0, 0};
  auto add = [](Runs* runs, std::uint64_t length) {
    ++runs->count;
    runs->total_bits += length;
    runs->longest_bits = std::max(runs->longest_bits, length);
  };
  // Handled first because gap_after needs at least one error; the whole pattern is then a single
  // error-free run.
  if (errors.empty()) {
    add(error_free, n);
    return;
  }
  const std::size_t m = errors.size();
  // Correct bits between error i and the next, going round the end. Adding n before subtracting
  // keeps the unsigned value from wrapping below zero. A lone error at bit 11 of 16 gives (11 + 16
  // - 11 - 1) % 16 = 15, and touching errors give 0.
  auto gap_after = [&](std::size_t i) { return (errors[(i + 1) % m] + n - errors[i] - 1) % n; };
  // m is no valid index, so it stands for "no break found".
  std::size_t first_break = m;
  for (std::size_t i = 0; i < m; ++i) {
    if (gap_after(i) > 0) add(error_free, gap_after(i));
    if (gap_after(i) >= gap_bits && first_break == m) first_break = i;
  }
  // No gap is long enough to end a burst, so the burst has no end and counts as the full cycle.
  if (first_break == m) {
    add(bursts, n);
    return;
  }
  // Starting just after a break means no burst is cut at the end of the pattern. The last step
  // comes back to first_break, whose gap closes the final burst, so nothing is left over. For
  // 0x80, 0x01 with gap 8 the gaps are 14 and 0: step 1 grows the length to 2, and step 2 records
  // it.
  std::uint64_t length = 1;
  for (std::size_t step = 1; step <= m; ++step) {
    const std::size_t i = (first_break + step) % m;
    if (gap_after(i) >= gap_bits) {
      add(bursts, length);
      length = 1;
    } else {
      // Adds the correct bits inside the burst and the next error.
      length += gap_after(i) + 1;
    }
  }
}

TEST(PatternToolAnalysisTest, RunsAgreeWithAPlainReference) {
  tools::Random random(17);
  for (int trial = 0; trial < 2000; ++trial) {
    // Sizes cross the 8-byte word that summarize_pattern reads, so both full and partial words
    // occur.
    Bytes pattern(1 + random.next_below(12));
    const std::uint64_t kind = random.next_below(4);
    for (auto& byte : pattern) {
      const std::uint64_t v = random.next_u64();
      // With evenly spread draws, kind 0 sets half the bits, kind 1 about one in eight and kind 2
      // about three in four. Kind 3 leaves roughly six bytes in seven zero, which gives long
      // error-free runs.
      byte = static_cast<unsigned char>(kind == 0 ? v : kind == 1 ? (v & (v >> 8) & (v >> 16))
                                                  : kind == 2 ? (v | (v >> 8)) : (v % 7 == 0 ? v : 0));
    }
    const std::uint64_t gap_bits = 1 + random.next_below(12);
    Runs bursts, error_free;
    reference_runs(pattern, gap_bits, &bursts, &error_free);
    const PatternSummary s = summarize_pattern(pattern.data(), pattern.size(), gap_bits, BitOrder::kMsbFirst);
    ASSERT_EQ(runs_of(s.bursts), bursts) << "trial " << trial;
    ASSERT_EQ(runs_of(s.error_free_runs), error_free) << "trial " << trial;
  }
}

TEST(PatternToolAnalysisTest, CountsAndHistogram) {
  // The errors are bits 0-7, 23 and 48-50, so 8 + 1 + 3 = 12. The stretches between them, 15, 24
  // and 13 bits, all reach the gap of 8 and leave three bursts with a mean of 4.
  const Bytes pattern{0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0xE0, 0x00};
  const PatternSummary s = summarize_pattern(pattern.data(), pattern.size(), 8, BitOrder::kMsbFirst);
  EXPECT_EQ(s.error_bits, 12u);
  EXPECT_DOUBLE_EQ(s.bit_error_rate, 12.0 / 64.0);
  EXPECT_EQ(runs_of(s.bursts), (Runs{3, 12, 8}));
  EXPECT_EQ(s.bursts.histogram[0], 1u);  // 1
  EXPECT_EQ(s.bursts.histogram[1], 1u);  // 3
  EXPECT_EQ(s.bursts.histogram[3], 1u);  // 8
  EXPECT_DOUBLE_EQ(s.bursts.mean_bits(), 4.0);
}

// The hit rule walked frame by frame, the way the simulator applies it.
struct Walk {
  std::uint64_t frames_in_error = 0;
  // True once any frame is clean; over a full period this decides whether the start byte counts as
  // passing.
  bool passes = false;
};

Walk walk(const Bytes& pattern, std::uint64_t frame_bytes, std::uint64_t start, std::uint64_t frames) {
  Walk result;
  // Carried from frame to frame through the pointer, which lays the frames end to end.
  std::size_t position = start;
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (consume_pattern(pattern.data(), pattern.size(), &position, frame_bytes) != 0) {
      ++result.frames_in_error;
    } else {
      result.passes = true;
    }
  }
  return result;
}

TEST(PatternToolAnalysisTest, FramesHandWorked) {
  const struct {
    const char* name;
    Bytes pattern;
    std::uint64_t frame_bytes, start;
    // For {1, 0, 0, 1, 1, 0} and 2-byte frames, gcd(6, 2) = 2 gives a period of 3. From byte 0 all
    // three frames hold an error; from byte 1 the frame over bytes 1 and 2 is clean, so two are in
    // error. The three odd starts share that clean frame and are the passing ones.
    std::uint64_t per_period, in_error, passing_starts;
  } cases[] = {
      {"one bad byte, 1-byte frames", {0, 0, 1, 0}, 1, 0, 4, 1, 4},
      {"2-byte frames from 0", {0, 0, 1, 0}, 2, 0, 2, 1, 4},
      {"3-byte frames visit every start", {0, 0, 1, 0}, 3, 0, 4, 3, 4},
      {"even starts never pass", {1, 0, 0, 1, 1, 0}, 2, 0, 3, 3, 3},
      {"odd starts pass", {1, 0, 0, 1, 1, 0}, 2, 1, 3, 2, 3},
      {"no start passes", {1, 0, 1, 0}, 2, 1, 2, 2, 0},
      {"frame longer than the pattern", {0, 4, 0}, 5, 2, 3, 3, 0},
      {"clean pattern", {0, 0, 0}, 5, 1, 3, 0, 3},
  };
  for (const auto& c : cases) {
    const FrameSummary s = summarize_frames(c.pattern.data(), c.pattern.size(), c.frame_bytes, c.start);
    EXPECT_EQ(s.frames_per_period, c.per_period) << c.name;
    EXPECT_EQ(s.frames_in_error, c.in_error) << c.name;
    EXPECT_EQ(s.passing_start_bytes, c.passing_starts) << c.name;
  }
}

// Every start of many small random patterns: the summary, and the zero-run
// count used for long periods, must agree with walking the hit rule.
TEST(PatternToolAnalysisTest, FramesAgreeWithTheHitRuleWalk) {
  tools::Random random(3);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes pattern(1 + random.next_below(30));
    const std::uint64_t density = 1 + random.next_below(6);
    for (auto& byte : pattern) {
      // The added 1 keeps a chosen byte from being zero, so `density` alone sets how common bad
      // bytes are: from one in three to one in eight.
      byte = random.next_below(density + 2) == 0 ? static_cast<unsigned char>(1 + random.next_below(255)) : 0;
    }
    // Reaches up to three bytes past the pattern length, to cover frames that contain the whole
    // pattern.
    const std::uint64_t frame_bytes = 1 + random.next_below(pattern.size() + 3);
    std::uint64_t passing = 0;
    for (std::uint64_t start = 0; start < pattern.size(); ++start) {
      const FrameSummary s = summarize_frames(pattern.data(), pattern.size(), frame_bytes, start);
      const Walk expected = walk(pattern, frame_bytes, start, s.frames_per_period);
      ASSERT_EQ(s.frames_in_error, expected.frames_in_error) << trial << " start " << start;
      // Called directly because patterns this small stay within the walk budget, so
      // summarize_frames never uses the zero-run count here. The condition keeps to its
      // requirement of frames shorter than the pattern.
      if (frame_bytes < pattern.size()) {
        ASSERT_EQ(count_clean_frames(pattern.data(), pattern.size(), frame_bytes, start),
                  s.frames_per_period - expected.frames_in_error)
            << trial << " start " << start;
      }
      passing += expected.passes ? 1 : 0;
      // One more period changes nothing: the period is complete.
      ASSERT_EQ(walk(pattern, frame_bytes, start, 2 * s.frames_per_period).frames_in_error,
                2 * expected.frames_in_error);
    }
    // One start is enough: passing_start_bytes covers all starts and does not depend on the one
    // given.
    const FrameSummary s = summarize_frames(pattern.data(), pattern.size(), frame_bytes, 0);
    ASSERT_EQ(s.passing_start_bytes, passing) << trial;
  }
}

}  // namespace
}  // namespace quillon::pattern
