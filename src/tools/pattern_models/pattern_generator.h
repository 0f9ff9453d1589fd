// SPDX-License-Identifier: GPL-3.0-or-later
// Makes bit-error patterns from a Gilbert-Elliott chain and a seed.
//
// Channel bits go into bytes most significant bit first (bit 7 is the first
// bit of a byte). Instead of one random number per bit, the generator draws
// the length of each state sojourn and of each error-free gap inside it from
// the geometric distribution, so sparse patterns cost one draw per event.
// Where errors are dense it makes 64 bits at once (see bernoulli_word), and a
// chain that leaves both states within a few bits is stepped bit by bit with
// one draw per bit (see step_each_bit). The
// bytes depend only on the model and the seed, not on how the output is cut
// into fill() calls.
#ifndef QUILLON_TOOLS_PATTERN_MODELS_PATTERN_GENERATOR_H_
#define QUILLON_TOOLS_PATTERN_MODELS_PATTERN_GENERATOR_H_

#include <cstddef>
#include <cstdint>

#include "tools/common/random.h"
#include "tools/pattern_models/geometric.h"
#include "tools/pattern_models/gilbert_elliott.h"

namespace quillon::pattern_models {

class PatternGenerator {
 public:
  // The chain starts in its stationary distribution. REQUIRES: check_raw(model)
  // is empty.
  PatternGenerator(const GilbertElliott& model, std::uint64_t seed);

  // Overwrites out[0, length) with the next 8 * length channel bits.
  void fill(unsigned char* out, std::size_t length);

 private:
  void enter_state(bool bad);
  // Sets the erroneous bits among channel bits [bit, bit + span) of `out`,
  // all of them in the current state.
  void place_errors(unsigned char* out, std::uint64_t bit, std::uint64_t span);

  // Fills channel bits [0, 8 * length) one chain step per bit.
  void step_each_bit(unsigned char* out, std::size_t length);
  // 64 independent bits, each 1 with probability threshold / 2^64.
  std::uint64_t bernoulli_word(std::uint64_t threshold);

  tools::Random random_;
  GeometricSampler leave_good_;  // extra bits of a good sojourn beyond its first
  GeometricSampler leave_bad_;
  GeometricSampler error_good_;  // correct bits before the next error, good state
  GeometricSampler error_bad_;
  double error_good_probability_;
  double error_bad_probability_;
  std::uint64_t dense_good_threshold_;  // non-zero: make good-state bits 64 at a time
  std::uint64_t dense_bad_threshold_;
  bool words_good_;  // dense good-state bits come 64 at a time, not one by one
  bool words_bad_;
  // Non-zero: step the chain bit by bit. Each step splits one draw into two
  // 32-bit uniforms, compared with these thresholds out of 2^32:
  std::uint64_t step_leave_[2] = {0, 0};  // [bad]: probability of leaving the state
  std::uint64_t step_error_[2] = {0, 0};  // [bad]: probability of an erroneous bit
  bool step_each_bit_ = false;
  bool bad_ = false;
  std::uint64_t sojourn_left_bits_ = 0;  // bits left in this state; kNever: forever
  bool gap_drawn_ = false;               // gap_left_bits_ holds a drawn gap
  std::uint64_t gap_left_bits_ = 0;      // correct bits before the next error
  std::uint64_t dense_bits_ = 0;         // unused dense bits, the next at the top
  unsigned dense_left_ = 0;              // how many of dense_bits_ are unused
};

}  // namespace quillon::pattern_models

#endif  // QUILLON_TOOLS_PATTERN_MODELS_PATTERN_GENERATOR_H_
