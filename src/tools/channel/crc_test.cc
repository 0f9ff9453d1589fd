// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/crc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/common/random.h"

namespace quillon::channel {
namespace {

Bits random_bits(tools::Random* random, std::size_t count) {
  Bits bits(count);
  for (auto& bit : bits) bit = random->next_u64() >> 63;
  return bits;
}

TEST(ChannelCrcTest, BlockWithItsParityChecksAndEverySingleAndDoubleErrorIsCaught) {
  tools::Random random(7);
  for (int size : {8, 12, 16, 24}) {
    SCOPED_TRACE(size);
    const Crc crc(size);
    Bits block = random_bits(&random, 100);
    crc.append(&block);
    ASSERT_EQ(block.size(), 100u + static_cast<std::size_t>(size));
    ASSERT_TRUE(crc.check(block.data(), block.size()));
    // Every error of one or two bits in data or parity, exhaustively.
    int missed = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] ^= 1;
      missed += crc.check(block.data(), block.size());
      for (std::size_t j = i + 1; j < block.size(); ++j) {
        block[j] ^= 1;
        missed += crc.check(block.data(), block.size());
        block[j] ^= 1;
      }
      block[i] ^= 1;
    }
    EXPECT_EQ(missed, 0);
  }
}

TEST(ChannelCrcTest, KnownParityOfTheGenerators) {
  // A single 1 gives the generator itself as remainder (D^C mod g = g - D^C).
  const std::uint8_t one = 1;
  EXPECT_EQ(Crc(8).remainder(&one, 1), 0x9Bu);
  EXPECT_EQ(Crc(12).remainder(&one, 1), 0x80Fu);
  EXPECT_EQ(Crc(16).remainder(&one, 1), 0x1021u);
  EXPECT_EQ(Crc(24).remainder(&one, 1), 0x800063u);
  Bits block = {1, 0, 1};
  Crc(0).append(&block);
  EXPECT_EQ(block.size(), 3u);
}

TEST(ChannelCrcTest, RandomBlocksPassNearTwoToTheMinusC) {
  // Random 64-bit blocks with random parity: a pass happens with probability 2^-C.
  tools::Random random(11);
  for (int size : {8, 12}) {
    const Crc crc(size);
    const int trials = 200000;
    int passed = 0;
    for (int t = 0; t < trials; ++t) {
      const Bits block = random_bits(&random, 64 + static_cast<std::size_t>(size));
      passed += crc.check(block.data(), block.size());
    }
    const double p = std::ldexp(1.0, -size);
    const double sigma = std::sqrt(trials * p * (1 - p));
    EXPECT_NEAR(passed, trials * p, 5 * sigma) << size;
  }
}

}  // namespace
}  // namespace quillon::channel
