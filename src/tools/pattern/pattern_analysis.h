// SPDX-License-Identifier: GPL-3.0-or-later
// What a bit-error pattern holds: error counts, bursts, error-free runs, and
// how frames of a given size fare under the simulator's hit rule.
//
// The pattern is cyclic, as the simulator reads it: a run at the end continues
// at the start. Channel bits are taken from each byte in the given order.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_ANALYSIS_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_ANALYSIS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::pattern {

enum class BitOrder { kMsbFirst, kLsbFirst };

// Reverses the bits of every byte, turning lsb-first bytes into msb-first.
void reverse_bits_of_each_byte(std::vector<unsigned char>* bytes);

// Counts and a power-of-two histogram of run lengths.
struct RunLengths {
  std::uint64_t count = 0;
  std::uint64_t total_bits = 0;
  std::uint64_t longest_bits = 0;
  std::array<std::uint64_t, 64> histogram{};  // [i]: lengths in [2^i, 2^(i+1))

  void add(std::uint64_t length_bits);
  double mean_bits() const;
};

struct PatternSummary {
  std::uint64_t length_bytes = 0;
  std::uint64_t length_bits = 0;
  std::uint64_t error_bits = 0;
  double bit_error_rate = 0.0;  // error_bits / length_bits, as the simulator counts
  std::uint64_t gap_bits = 0;   // error-free bits that end a burst
  // A burst runs from an erroneous bit to an erroneous bit, and every stretch
  // of error-free bits inside it is shorter than gap_bits. A pattern with no
  // such stretch at least gap_bits long is one burst of length_bits.
  RunLengths bursts;
  RunLengths error_free_runs;  // maximal runs of correct bits
};

// REQUIRES: length > 0, gap_bits > 0.
PatternSummary summarize_pattern(const unsigned char* pattern, std::size_t length,
                                 std::uint64_t gap_bits, BitOrder order);

struct FrameSummary {
  std::uint64_t frame_bytes = 0;
  std::uint64_t start_byte = 0;
  // Frames laid back to back from start_byte return to it after this many
  // frames: length / gcd(length, frame_bytes).
  std::uint64_t frames_per_period = 0;
  std::uint64_t frames_in_error = 0;  // of those, frames the hit rule hits
  double frame_error_rate = 0.0;
  // Start bytes from which some frame of the sequence is error-free.
  std::uint64_t passing_start_bytes = 0;
  double passing_share = 0.0;
};

// REQUIRES: length > 0, frame_bytes > 0, start_byte < length.
FrameSummary summarize_frames(const unsigned char* pattern, std::size_t length,
                              std::uint64_t frame_bytes, std::uint64_t start_byte);

// Error-free frames among the frames_per_period frames from start_byte,
// counted from the runs of zero bytes without walking the frames.
// REQUIRES as summarize_frames, and frame_bytes < length.
std::uint64_t count_clean_frames(const unsigned char* pattern, std::size_t length,
                                 std::uint64_t frame_bytes, std::uint64_t start_byte);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_ANALYSIS_H_
