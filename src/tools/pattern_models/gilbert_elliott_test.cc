// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/gilbert_elliott.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon::pattern_models {
namespace {

// Checks the channel arithmetic in both directions. Derived models are fed back through
// bit_error_rate and bad_share, which must return the figures asked for, and inputs that no chain
// can meet must be refused with the matching reason. The remaining tests cover the range check on
// raw parameters and chains that never enter the bad state.
TEST(PatternToolGilbertElliottTest, FriendlyFormGivesTheAskedRateAndBurst) {
  const struct {
    double ber, mean_burst, bad_ber, good_ber;
  } cases[] = {
      {1e-3, 10, 0.5, 0.0}, {1e-2, 1, 0.5, 0.0},   {0.2, 50, 0.5, 0.1},
      {0.0, 3, 0.5, 0.0},   {1e-5, 200, 1.0, 0.0}, {0.25, 1, 0.5, 0.0},  // p exactly 1
  };
  for (const auto& c : cases) {
    GilbertElliott model;
    std::string error;
    ASSERT_TRUE(derive_from_friendly(c.ber, c.mean_burst, c.bad_ber, c.good_ber, &model, &error))
        << c.ber << " " << c.mean_burst << ": " << error;
    EXPECT_DOUBLE_EQ(model.r, 1.0 / c.mean_burst);
    EXPECT_DOUBLE_EQ(model.h, 1.0 - c.bad_ber);
    EXPECT_DOUBLE_EQ(model.k, 1.0 - c.good_ber);
    // For ber 0.2, burst 50 and rates 0.5 and 0.1, the bad share is 0.25, and 0.25 * 0.5 + 0.75 *
    // 0.1 gives 0.2 again.
    EXPECT_NEAR(model.bit_error_rate(), c.ber, 1e-15) << c.ber << " " << c.mean_burst;
    // In the limit case p must come out no higher than 1, or this check would refuse it.
    EXPECT_TRUE(check_raw(model).empty());
  }
}

TEST(PatternToolGilbertElliottTest, WorkedExample) {
  // ber 1e-3 with bad-ber 0.5: pi_B = 0.002; r = 0.1; p = 0.1 * 0.002 / 0.998.
  GilbertElliott model;
  std::string error;
  ASSERT_TRUE(derive_from_friendly(1e-3, 10, 0.5, 0.0, &model, &error));
  EXPECT_DOUBLE_EQ(model.p, 0.1 * 0.002 / 0.998);
  // Recovered from p and r alone: the common factor 0.1 cancels, leaving 0.002 / (0.002 + 0.998).
  EXPECT_DOUBLE_EQ(model.bad_share(), 0.002);
}

TEST(PatternToolGilbertElliottTest, RefusesWhatNoChainMeets) {
  const struct {
    double ber, mean_burst, bad_ber, good_ber;
    const char* message;
  } cases[] = {
      {1.5, 10, 0.5, 0.0, "--ber must be between 0 and 1"},
      {-1e-3, 10, 0.5, 0.0, "--ber must be between 0 and 1"},
      {NAN, 10, 0.5, 0.0, "--ber must be between 0 and 1"},
      {1e-3, 10, 1.2, 0.0, "--bad-ber must be between 0 and 1"},
      {1e-3, 0.5, 0.5, 0.0, "--mean-burst must be"},
      {1e-3, INFINITY, 0.5, 0.0, "--mean-burst must be"},
      {0.5, 10, 0.5, 0.0, "is not below --bad-ber"},
      {0.7, 10, 0.5, 0.0, "is not below --bad-ber"},
      {1e-3, 10, 0.5, 0.01, "is below --good-ber"},
      {0.2, 10, 0.3, 0.3, "must be above --good-ber"},
      {0.4, 1, 0.5, 0.0, "raise --mean-burst or lower --ber"},  // pi_B 0.8 > 1/2
  };
  for (const auto& c : cases) {
    GilbertElliott model;
    std::string error;
    EXPECT_FALSE(derive_from_friendly(c.ber, c.mean_burst, c.bad_ber, c.good_ber, &model, &error));
    // Matching a fragment also pins the order of the checks: the row with both state rates at 0.3
    // has ber below good_ber too, yet expects the earlier complaint.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(PatternToolGilbertElliottTest, RawParametersMustBeProbabilities) {
  EXPECT_EQ(check_raw({0.01, 0.1, 0.5, 1.0}), "");
  // Each parameter is judged alone, so a chain that cannot move is still valid.
  EXPECT_EQ(check_raw({0.0, 0.0, 0.0, 0.0}), "");
  EXPECT_NE(check_raw({1.01, 0.1, 0.5, 1.0}).find("--p must be a probability"), std::string::npos);
  EXPECT_NE(check_raw({0.1, -0.1, 0.5, 1.0}).find("--r must"), std::string::npos);
  EXPECT_NE(check_raw({0.1, 0.1, NAN, 1.0}).find("--h must"), std::string::npos);
  EXPECT_NE(check_raw({0.1, 0.1, 0.5, 2.0}).find("--k must"), std::string::npos);
}

TEST(PatternToolGilbertElliottTest, AChainThatNeverMovesStaysGood) {
  // h = 0 would make every bad-state bit wrong, so a rate of 0.1 shows that the good state alone
  // counts.
  const GilbertElliott frozen{0.0, 0.0, 0.0, 0.9};
  EXPECT_EQ(frozen.bad_share(), 0.0);
  EXPECT_NEAR(frozen.bit_error_rate(), 0.1, 1e-15);
  EXPECT_NEAR(uniform_channel(0.25).bit_error_rate(), 0.25, 1e-15);
}

}  // namespace
}  // namespace quillon::pattern_models
