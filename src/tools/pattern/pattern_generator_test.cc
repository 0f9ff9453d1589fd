// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/pattern_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillon/pattern.h"
#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {
namespace {

constexpr std::size_t kTenMegabytes = 10u << 20;

std::vector<unsigned char> generate(const pattern_models::GilbertElliott& model, std::uint64_t seed,
                                    std::size_t bytes) {
  std::vector<unsigned char> out(bytes);
  pattern_models::PatternGenerator generator(model, seed);
  generator.fill(out.data(), out.size());
  return out;
}

double measured_ber(const std::vector<unsigned char>& pattern) {
  return static_cast<double>(count_set_bits(pattern.data(), pattern.size())) /
         (8.0 * static_cast<double>(pattern.size()));
}

pattern_models::GilbertElliott friendly(double ber, double mean_burst, double bad_ber,
                                        double good_ber) {
  pattern_models::GilbertElliott model;
  std::string error;
  EXPECT_TRUE(
      pattern_models::derive_from_friendly(ber, mean_burst, bad_ber, good_ber, &model, &error))
      << error;
  return model;
}

// One model per way of making bits: geometric gaps, 64-bit words, one draw per
// bit for short dense sojourns, the chain stepped bit by bit, certain errors.
const struct {
  const char* name;
  pattern_models::GilbertElliott model;
} kEveryMode[] = {
    {"sparse uniform", {0.0, 1.0, 1.0, 1.0 - 1e-3}},
    {"dense uniform", {0.0, 1.0, 0.7, 0.7}},
    {"bursty, short bursts", {0.001, 0.2, 0.5, 1.0}},
    {"bursty, long bursts", {0.0002, 0.005, 0.6, 0.99}},
    {"fast switching", {0.3, 0.4, 0.2, 0.9}},
    {"certain errors when bad", {0.01, 0.1, 0.0, 1.0}},
};

TEST(PatternToolGeneratorTest, BytesDoNotDependOnHowTheOutputIsCut) {
  for (const auto& mode : kEveryMode) {
    const std::vector<unsigned char> whole = generate(mode.model, 99, 20000);
    std::vector<unsigned char> pieces(whole.size());
    pattern_models::PatternGenerator generator(mode.model, 99);
    const std::size_t cuts[] = {1, 7, 333, 64, 2, 4096, 9};
    std::size_t at = 0;
    for (std::size_t i = 0; at < pieces.size(); ++i) {
      const std::size_t now = std::min(cuts[i % 7], pieces.size() - at);
      generator.fill(pieces.data() + at, now);
      at += now;
    }
    EXPECT_EQ(whole, pieces) << mode.name;
  }
}

// The bytes of a seed are part of the format users rely on: these digests must
// never change, on any machine or compiler.
TEST(PatternToolGeneratorTest, SeedsGiveFixedBytes) {
  const std::uint64_t expected[] = {15015911198073070042ULL, 15704235180376235317ULL,
                                    13088437753256627774ULL, 2450219931139084740ULL,
                                    7306129061406075141ULL,  13174774174153517559ULL};
  std::size_t i = 0;
  for (const auto& mode : kEveryMode) {
    const std::vector<unsigned char> bytes = generate(mode.model, 2024, 100000);
    std::uint64_t digest = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const unsigned char b : bytes) digest = (digest ^ b) * 0x100000001b3ULL;
    EXPECT_EQ(digest, expected[i++]) << mode.name;
  }
  EXPECT_NE(generate(kEveryMode[0].model, 1, 1000), generate(kEveryMode[0].model, 2, 1000));
}

// Tolerances for 10 MB (8.4e7 bits): independent errors at rate P give a count
// with relative standard deviation 1/sqrt(8.4e7 P); a bursty chain with about N
// bad sojourns about sqrt(2/N). Each tolerance is at least five of those.
TEST(PatternToolGeneratorTest, TenMegabytesHaveTheAskedBitErrorRate) {
  const struct {
    const char* name;
    pattern_models::GilbertElliott model;
    double relative_tolerance;
  } cases[] = {
      {"uniform 1e-3", pattern_models::uniform_channel(1e-3), 0.02},   // sigma 0.35%
      {"uniform 0.3", pattern_models::uniform_channel(0.3), 0.002},    // sigma 0.02%
      {"friendly 1e-2 burst 10", friendly(1e-2, 10, 0.5, 0.0), 0.03},  // N 1.6e5, sigma 0.35%
      // N 8.4e3 cycles, 90% of the errors from bad sojourns: sigma 1.4%.
      {"friendly 1e-3 burst 30 good 1e-4", friendly(1e-3, 30, 0.3, 1e-4), 0.07},
      {"fast switching", {0.3, 0.4, 0.2, 0.9}, 0.005},
  };
  for (const auto& c : cases) {
    const std::vector<unsigned char> pattern = generate(c.model, 5, kTenMegabytes);
    const double asked = c.model.bit_error_rate();
    EXPECT_NEAR(measured_ber(pattern), asked, c.relative_tolerance * asked) << c.name;
  }
}

// With errors only and always in the bad state, and bursts ended by a single
// correct bit, every burst is one bad sojourn: the mean burst must be 1/r. With
// N sojourns of standard deviation about 1/r the relative error is 1/sqrt(N).
TEST(PatternToolGeneratorTest, TenMegabytesHaveTheAskedMeanBurst) {
  const struct {
    double ber, mean_burst;
  } cases[] = {{1e-2, 10}, {1e-3, 4}, {5e-2, 100}};  // N 8.4e4, 2.1e4, 4.2e4
  for (const auto& c : cases) {
    const std::vector<unsigned char> pattern =
        generate(friendly(c.ber, c.mean_burst, 1.0, 0.0), 11, kTenMegabytes);
    const PatternSummary summary =
        summarize_pattern(pattern.data(), pattern.size(), 1, BitOrder::kMsbFirst);
    EXPECT_NEAR(summary.bursts.mean_bits(), c.mean_burst, 0.04 * c.mean_burst) << c.mean_burst;
    EXPECT_NEAR(summary.bit_error_rate, c.ber, 0.05 * c.ber) << c.mean_burst;
  }
}

}  // namespace
}  // namespace quillon::pattern
