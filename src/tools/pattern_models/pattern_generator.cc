// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/pattern_generator.h"

#include <algorithm>
#include <cstring>

namespace quillon::pattern_models {

namespace {

constexpr std::uint64_t kNever = GeometricSampler::kNever;

// Above this error probability a logarithm per error costs more than one draw
// per bit, or than making bits 64 at a time (about 7 draws per 64 bits).
constexpr double kDenseAbove = 0.02;
// Words of 64 bits pay off only when a sojourn uses most of each word.
constexpr double kWordsBelowLeaving = 1.0 / 64.0;

// Both states left this fast: sojourns last a few bits, and stepping the chain
// bit by bit beats drawing their lengths.
constexpr double kStepEachBitAbove = 0.05;
// Smallest non-zero probability that 32-bit thresholds may carry (2^-16), so
// that rounding to 2^-32 moves it by at most 2^-16 of itself.
constexpr double kStepFinestProbability = 1.0 / 65536.0;

std::uint64_t threshold32(double probability) {
  return static_cast<std::uint64_t>(probability * 0x1p32 + 0.5);  // in [0, 2^32]
}

bool fits_32_bit_steps(double probability) {
  return probability == 0.0 || probability >= kStepFinestProbability;
}

std::uint64_t dense_threshold(double error_probability) {
  if (!(error_probability > kDenseAbove && error_probability < 1.0)) return 0;
  return static_cast<std::uint64_t>(error_probability * 0x1p64);  // < 2^64, exact
}

// ORs the top `count` bits of `bits` into channel bits [bit, bit + count).
void or_bits(unsigned char* out, std::uint64_t bit, std::uint64_t bits, unsigned count) {
  while (count > 0) {
    const unsigned offset = static_cast<unsigned>(bit % 8);
    const unsigned take = std::min(count, 8 - offset);
    const unsigned piece = static_cast<unsigned>(bits >> (64 - take));
    out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | (piece << (8 - offset - take)));
    bits = take == 64 ? 0 : bits << take;
    bit += take;
    count -= take;
  }
}

void set_bit(unsigned char* out, std::uint64_t bit) {
  out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | (0x80u >> (bit % 8)));
}

void set_bits(unsigned char* out, std::uint64_t bit, std::uint64_t span) {
  const std::uint64_t end = bit + span;
  while (bit < end && bit % 8 != 0) set_bit(out, bit++);
  if (end - bit >= 8) {
    const std::uint64_t whole_bytes = (end - bit) / 8;
    std::memset(out + bit / 8, 0xFF, static_cast<std::size_t>(whole_bytes));
    bit += whole_bytes * 8;
  }
  while (bit < end) set_bit(out, bit++);
}

}  // namespace

PatternGenerator::PatternGenerator(const GilbertElliott& model, std::uint64_t seed)
    : random_(seed),
      leave_good_(model.p),
      leave_bad_(model.r),
      error_good_(1.0 - model.k),
      error_bad_(1.0 - model.h),
      error_good_probability_(1.0 - model.k),
      error_bad_probability_(1.0 - model.h),
      dense_good_threshold_(dense_threshold(error_good_probability_)),
      dense_bad_threshold_(dense_threshold(error_bad_probability_)),
      words_good_(model.p < kWordsBelowLeaving),
      words_bad_(model.r < kWordsBelowLeaving) {
  step_each_bit_ = model.p > kStepEachBitAbove && model.r > kStepEachBitAbove &&
                   fits_32_bit_steps(error_good_probability_) &&
                   fits_32_bit_steps(error_bad_probability_);
  step_leave_[0] = threshold32(model.p);
  step_leave_[1] = threshold32(model.r);
  step_error_[0] = threshold32(error_good_probability_);
  step_error_[1] = threshold32(error_bad_probability_);
  const double bad_share = model.bad_share();
  bool start_bad = bad_share >= 1.0;
  if (bad_share > 0.0 && bad_share < 1.0) start_bad = random_.next_double() < bad_share;
  if (step_each_bit_) {
    bad_ = start_bad;
  } else {
    enter_state(start_bad);
  }
}

void PatternGenerator::step_each_bit(unsigned char* out, std::size_t length) {
  unsigned state = bad_ ? 1 : 0;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned byte = 0;
    for (int b = 0; b < 8; ++b) {
      const std::uint64_t u = random_.next_u64();
      byte = (byte << 1) | static_cast<unsigned>((u >> 32) < step_error_[state]);
      state ^= static_cast<unsigned>((u & 0xFFFFFFFFu) < step_leave_[state]);
    }
    out[i] = static_cast<unsigned char>(byte);
  }
  bad_ = state != 0;
}

void PatternGenerator::enter_state(bool bad) {
  bad_ = bad;
  const std::uint64_t extra = (bad ? leave_bad_ : leave_good_).draw(random_);
  sojourn_left_bits_ = extra == kNever ? kNever : extra + 1;
  gap_drawn_ = false;
  dense_left_ = 0;
}

std::uint64_t PatternGenerator::bernoulli_word(std::uint64_t threshold) {
  // Each lane compares its own uniform U with threshold / 2^64 digit by digit,
  // most significant first, drawing one digit for all lanes per step; a lane is
  // decided at the first digit where U and the threshold differ. Lanes still
  // tied when the threshold has no more one digits have U >= threshold: 0.
  std::uint64_t result = 0;
  std::uint64_t undecided = ~std::uint64_t{0};
  for (int digit = 63; digit >= 0 && undecided != 0; --digit) {
    if ((threshold & ((std::uint64_t{2} << digit) - 1)) == 0) break;
    const std::uint64_t u = random_.next_u64();
    if (((threshold >> digit) & 1u) != 0) {
      result |= undecided & ~u;
      undecided &= u;
    } else {
      undecided &= ~u;
    }
  }
  return result;
}

void PatternGenerator::fill(unsigned char* out, std::size_t length) {
  if (step_each_bit_) {
    step_each_bit(out, length);
    return;
  }
  std::memset(out, 0, length);
  const std::uint64_t end = static_cast<std::uint64_t>(length) * 8;
  std::uint64_t bit = 0;
  while (bit < end) {
    if (sojourn_left_bits_ == 0) enter_state(!bad_);
    const std::uint64_t span = std::min(sojourn_left_bits_, end - bit);
    place_errors(out, bit, span);
    bit += span;
    if (sojourn_left_bits_ != kNever) sojourn_left_bits_ -= span;
  }
}

void PatternGenerator::place_errors(unsigned char* out, std::uint64_t bit, std::uint64_t span) {
  const double error_probability = bad_ ? error_bad_probability_ : error_good_probability_;
  if (error_probability <= 0.0) return;
  if (error_probability >= 1.0) {
    set_bits(out, bit, span);
    return;
  }
  const std::uint64_t threshold = bad_ ? dense_bad_threshold_ : dense_good_threshold_;
  if (threshold != 0 && !(bad_ ? words_bad_ : words_good_)) {
    // Short sojourns: one draw per bit.
    for (const std::uint64_t end = bit + span; bit < end; ++bit) {
      if (random_.next_u64() < threshold) set_bit(out, bit);
    }
    return;
  }
  if (threshold != 0) {
    // Unused bits stay for the next fill() of the same sojourn.
    for (std::uint64_t left = span; left > 0;) {
      if (dense_left_ == 0) {
        dense_bits_ = bernoulli_word(threshold);
        dense_left_ = 64;
      }
      const unsigned take = static_cast<unsigned>(std::min<std::uint64_t>(left, dense_left_));
      or_bits(out, bit, dense_bits_, take);
      dense_bits_ = take == 64 ? 0 : dense_bits_ << take;
      dense_left_ -= take;
      bit += take;
      left -= take;
    }
    return;
  }
  const GeometricSampler& gaps = bad_ ? error_bad_ : error_good_;
  std::uint64_t left = span;
  for (;;) {
    if (!gap_drawn_) {
      gap_left_bits_ = gaps.draw(random_);
      gap_drawn_ = true;
    }
    // A gap that reaches past the span carries over into the next fill() of
    // the same sojourn, which keeps the bytes independent of the chunking.
    if (gap_left_bits_ >= left) {
      gap_left_bits_ -= left;
      return;
    }
    bit += gap_left_bits_;
    left -= gap_left_bits_ + 1;
    set_bit(out, bit);
    ++bit;
    gap_drawn_ = false;
  }
}

}  // namespace quillon::pattern_models
