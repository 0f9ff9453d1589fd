// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/convolutional_code.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace quillon::channel {

namespace {

constexpr int kMemory = 8;
constexpr int kStates = 256;

// The encoder register holds the current input at bit 8 and the previous eight
// inputs below it, the most recent at bit 7; the top bit of each (octal)
// generator taps the current input. The state is the register's low 8 bits.
unsigned output_bits(const unsigned* generators, int outputs, unsigned reg) {
  unsigned bits = 0;
  for (int i = 0; i < outputs; ++i) bits |= (std::popcount(generators[i] & reg) & 1u) << i;
  return bits;
}

}  // namespace

ConvolutionalCode::ConvolutionalCode(int outputs_per_bit) : outputs_(outputs_per_bit) {
  assert(outputs_ == 2 || outputs_ == 3);
  if (outputs_ == 2) {
    generators_[0] = 0561;
    generators_[1] = 0753;
    generators_[2] = 0;
  } else {
    generators_[0] = 0557;
    generators_[1] = 0663;
    generators_[2] = 0711;
  }
  // Every generator taps both the current input and the oldest bit, so the
  // four branches of a butterfly carry one output word and its complement.
  for (int i = 0; i < outputs_; ++i) assert((generators_[i] & 0401u) == 0401u);
  for (unsigned j = 0; j < 128; ++j) {
    const unsigned word = output_bits(generators_, outputs_, j << 1);
    for (int i = 0; i < 3; ++i) signs_[i][j] = i >= outputs_ ? 0.0f : ((word >> i) & 1u) ? -1.0f : 1.0f;
  }
}

Bits ConvolutionalCode::encode(const Bits& block) const {
  Bits coded;
  coded.reserve(static_cast<std::size_t>(outputs_) * (block.size() + kMemory));
  unsigned state = 0;
  auto step = [&](unsigned bit) {
    const unsigned reg = (bit << 8) | state;
    const unsigned out = output_bits(generators_, outputs_, reg);
    for (int i = 0; i < outputs_; ++i) coded.push_back((out >> i) & 1u);
    state = reg >> 1;
  };
  for (std::uint8_t bit : block) step(bit & 1u);
  for (int i = 0; i < kMemory; ++i) step(0);
  return coded;
}

Bits ConvolutionalCode::decode(const std::vector<float>& soft) {
  const std::size_t n = static_cast<std::size_t>(outputs_);
  assert(soft.size() % n == 0 && soft.size() >= n * (kMemory + 1));
  const std::size_t steps = soft.size() / n;
  decisions_.resize(steps * kStates);
  alignas(64) float metric[kStates];
  alignas(64) float next[kStates];
  alignas(64) float even[128];
  alignas(64) float odd[128];
  alignas(64) float branch[128];
  std::fill(metric, metric + kStates, -1e30f);
  metric[0] = 0.0f;
  for (std::size_t t = 0; t < steps; ++t) {
    // Half the correlation of each butterfly's output word with the soft
    // values, as a sum of signed halves that the compiler vectorizes.
    const float h0 = 0.5f * soft[t * n], h1 = 0.5f * soft[t * n + 1];
    const float h2 = n == 3 ? 0.5f * soft[t * n + 2] : 0.0f;
    for (int j = 0; j < 128; ++j) {
      even[j] = metric[2 * j];
      odd[j] = metric[2 * j + 1];
      branch[j] = signs_[0][j] * h0 + signs_[1][j] * h1 + signs_[2][j] * h2;
    }
    std::uint8_t* decided = &decisions_[t * kStates];
    for (int j = 0; j < 128; ++j) {
      // 2j -> j and 2j+1 -> j+128 carry `branch`, the other two its negation.
      const float low_even = even[j] + branch[j];
      const float low_odd = odd[j] - branch[j];
      const float high_even = even[j] - branch[j];
      const float high_odd = odd[j] + branch[j];
      next[j] = std::max(low_even, low_odd);
      next[j + 128] = std::max(high_even, high_odd);
      decided[j] = low_odd > low_even;
      decided[j + 128] = high_odd > high_even;
    }
    const float base = next[0];
    for (int s = 0; s < kStates; ++s) metric[s] = next[s] - base;
  }
  // The tail ends the trellis in state 0; trace the survivors back from there.
  const std::size_t data_bits = steps - kMemory;
  Bits decoded(data_bits);
  unsigned state = 0;
  for (std::size_t t = steps; t-- > 0;) {
    const unsigned input = state >> 7;
    if (t < data_bits) decoded[t] = static_cast<std::uint8_t>(input);
    state = ((state & 127u) << 1) | decisions_[t * kStates + state];
  }
  return decoded;
}

}  // namespace quillon::channel
