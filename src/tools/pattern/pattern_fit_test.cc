// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/common/random.h"
#include "tools/pattern_models/pattern_generator.h"

namespace quillon::pattern {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes generate(const pattern_models::GilbertElliott& model, std::uint64_t seed, std::size_t bytes) {
  Bytes out(bytes);
  pattern_models::PatternGenerator(model, seed).fill(out.data(), out.size());
  return out;
}

TEST(PatternToolFitTest, CoincidenceRateCountsCyclicPairs) {
  tools::Random random(8);
  for (const std::size_t length : {1u, 3u, 8u, 13u, 40u}) {
    Bytes pattern(length);
    for (auto& byte : pattern) byte = static_cast<unsigned char>(random.next_u64() & random.next_u64());
    const std::uint64_t bits = 8 * length;
    auto bit = [&](std::uint64_t i) { return (pattern[(i % bits) / 8] >> (7 - i % 8)) & 1u; };
    for (std::uint64_t lag = 1; lag < bits; lag += 1 + lag / 4) {
      std::uint64_t both = 0;
      for (std::uint64_t i = 0; i < bits; ++i) both += bit(i) & bit(i + lag);
      EXPECT_DOUBLE_EQ(coincidence_rate(pattern.data(), length, lag), static_cast<double>(both) / bits)
          << "length " << length << " lag " << lag;
    }
  }
}

// 10 MB patterns with fixed seeds. With about N bad sojourns the moments carry
// a relative error of a few / sqrt(N) (N >= 2e4 here, so about 1-2%; over
// eight seeds the worst was 3% for p and r and 0.006 for h). p and r are
// accepted within 6%, h within 0.02.
TEST(PatternToolFitTest, RecoversTheParametersOfAGeneratedPattern) {
  const struct {
    const char* name;
    pattern_models::GilbertElliott model;
    double good_ber;
  } cases[] = {
      {"ber 1e-2, bursts of 10", {0.1 * 0.02 / 0.98, 0.1, 0.5, 1.0}, 0.0},
      {"ber 1e-3, bursts of 4", {0.25 * 0.002 / 0.998, 0.25, 0.5, 1.0}, 0.0},
      {"bursts of 50, bad-ber 0.2", {0.0005, 0.02, 0.8, 1.0}, 0.0},
      {"good state errs too", {0.001, 0.05, 0.6, 1.0 - 1e-4}, 1e-4},
  };
  for (const auto& c : cases) {
    const Bytes pattern = generate(c.model, 21, 10u << 20);
    const FitResult fit = fit_gilbert_elliott(pattern.data(), pattern.size(), c.good_ber);
    ASSERT_TRUE(fit.bursty) << c.name << ": " << fit.note;
    EXPECT_NEAR(fit.model.p, c.model.p, 0.06 * c.model.p) << c.name;
    EXPECT_NEAR(fit.model.r, c.model.r, 0.06 * c.model.r) << c.name;
    EXPECT_NEAR(fit.model.h, c.model.h, 0.02) << c.name;
    EXPECT_DOUBLE_EQ(fit.model.k, 1.0 - c.good_ber) << c.name;
  }
}

// Mean bursts from 1 to 1000 bits, several seeds each, at a bit error rate of
// 1e-2 (bad-ber 0.5, so a bad share of 0.02), each pattern sized for about 300
// bad-state sojourns. The mean burst is estimated within 4 / sqrt(bursts) of
// the truth (the bursts as the fit counts them); a chain whose bad sojourns
// last one bit has no memory, and the uniform model is its right answer.
TEST(PatternToolFitTest, MeanBurstHoldsFromOneToAThousandBits) {
  for (const double mean_burst_bits : {1.0, 10.0, 100.0, 1000.0}) {
    pattern_models::GilbertElliott model;
    std::string error;
    ASSERT_TRUE(
        pattern_models::derive_from_friendly(1e-2, mean_burst_bits, 0.5, 0.0, &model, &error))
        << error;
    const auto bytes = static_cast<std::size_t>(std::max(300.0 * mean_burst_bits / 0.02 / 8.0, 65536.0));
    for (const std::uint64_t seed : {1, 2, 3, 4, 5}) {
      const Bytes pattern = generate(model, seed, bytes);
      const FitResult fit = fit_gilbert_elliott(pattern.data(), pattern.size(), 0.0);
      const double estimate = fit.bursty ? 1.0 / fit.model.r : 1.0;
      ASSERT_GT(fit.bursts, 100u) << mean_burst_bits << " seed " << seed;
      const double tolerance = 4.0 / std::sqrt(static_cast<double>(fit.bursts));
      EXPECT_NEAR(estimate / mean_burst_bits, 1.0, tolerance)
          << "mean burst " << mean_burst_bits << ", seed " << seed << ": " << fit.bursts << " bursts, "
          << fit.note;
      EXPECT_NEAR(fit.ber / 1e-2, 1.0, tolerance) << "mean burst " << mean_burst_bits << ", seed " << seed;
    }
  }
}

TEST(PatternToolFitTest, IndependentErrorsFitTheUniformModel) {
  for (const double ber : {1e-4, 1e-2, 0.3}) {
    const Bytes pattern = generate(pattern_models::uniform_channel(ber), 4, 1u << 20);
    const FitResult fit = fit_gilbert_elliott(pattern.data(), pattern.size(), 0.0);
    EXPECT_FALSE(fit.bursty) << ber;
    EXPECT_NEAR(fit.ber, ber, 0.05 * ber);
    EXPECT_NEAR(fit.model.bit_error_rate(), fit.ber, 1e-15);
  }
}

TEST(PatternToolFitTest, PatternsWithoutVariationFallBack) {
  const Bytes clean(100, 0x00), full(100, 0xFF), one_byte{0x5A};
  EXPECT_FALSE(fit_gilbert_elliott(clean.data(), clean.size(), 0.0).bursty);
  EXPECT_FALSE(fit_gilbert_elliott(full.data(), full.size(), 0.0).bursty);
  EXPECT_FALSE(fit_gilbert_elliott(one_byte.data(), one_byte.size(), 0.0).bursty);
}

}  // namespace
}  // namespace quillon::pattern
