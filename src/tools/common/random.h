// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded pseudo-random generator whose sequence is defined here, so that a
// seed gives the same numbers on every machine and compiler: xoshiro256**
// seeded through SplitMix64. Every derived value (doubles, bounded integers)
// is computed from the raw 64-bit output by the code below, never by the
// standard library's distributions, which differ between implementations.
#ifndef QUILLON_TOOLS_COMMON_RANDOM_H_
#define QUILLON_TOOLS_COMMON_RANDOM_H_

#include <cstdint>

namespace quillon::tools {

class Random {
 public:
  explicit Random(std::uint64_t seed);

  // Inline: generators draw one value per channel bit in dense models.
  std::uint64_t next_u64() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  // Uniform in [0, 1), with 53 random bits.
  double next_double();
  // Uniform in [0, bound); REQUIRES: bound > 0. Rejection keeps it unbiased.
  std::uint64_t next_below(std::uint64_t bound);

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t state_[4];
};

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_RANDOM_H_
