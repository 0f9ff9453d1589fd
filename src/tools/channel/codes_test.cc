// SPDX-License-Identifier: GPL-3.0-or-later
// The coding chain's pieces without noise: segmentation, the codes against
// IT++'s encoders, noiseless decoding, and the maps of rate matching and interleaving.
#include <gtest/gtest.h>
#include <itpp/comm/convcode.h>
#include <itpp/comm/turbo.h>

#include <algorithm>
#include <numeric>

#include "tools/channel/code_blocks.h"
#include "tools/channel/convolutional_code.h"
#include "tools/channel/gaussian.h"
#include "tools/channel/interleavers.h"
#include "tools/channel/rate_matching.h"
#include "tools/channel/turbo_code.h"
#include "tools/common/random.h"

namespace quillon::channel {
namespace {

// Checks the coding chain piece by piece on fixed-seed data. The encoders are compared bit by bit
// with IT++ first; the decoding tests then use those same encoders to make their input. The rate
// matching and interleaving tests work on position maps, in which entry i names the input position
// that output i takes, so order, repeats and gaps can be read straight from the map.
Bits random_bits(std::uint64_t seed, std::size_t count) {
  tools::Random random(seed);
  Bits bits(count);
  for (auto& bit : bits) bit = random.next_u64() >> 63;
  return bits;
}

std::vector<float> noiseless(const Bits& coded) {
  std::vector<float> soft;
  // Positive stands for 0 and negative for 1, the sign convention both decoders expect.
  for (std::uint8_t bit : coded) soft.push_back(bit ? -1.0f : 1.0f);
  return soft;
}

TEST(ChannelCodeBlocksTest, SegmentationOfTheStandardSizes) {
  const struct {
    std::size_t bits;
    Code code;
    CodeBlockLayout expected;
  } kCases[] = {
      {1296, Code::kTurbo, {1, 1296, 0}},
      {5114, Code::kTurbo, {1, 5114, 0}},
      {5115, Code::kTurbo, {2, 2558, 1}},
      {3*976+1, Code::kTurbo, {1, 2929, 0}},
      {20, Code::kTurbo, {1, 40, 20}},
      {260, Code::kConvolutionalThird, {1, 260, 0}},
      {1000, Code::kConvolutionalHalf, {2, 500, 0}},
      {1009, Code::kConvolutionalHalf, {3, 337, 2}},
      {7000, Code::kNone, {1, 7000, 0}},
  };
  for (const auto& c : kCases) {
    // For 1009 convolutional bits, two blocks hold only 1008, so there are three; ceil(1009 / 3) =
    // 337 bits each, and 3 * 337 - 1009 = 2 fillers.
    const CodeBlockLayout got = segment(c.bits, c.code);
    EXPECT_EQ(got.blocks, c.expected.blocks) << c.bits;
    EXPECT_EQ(got.block_bits, c.expected.block_bits) << c.bits;
    EXPECT_EQ(got.filler_bits, c.expected.filler_bits) << c.bits;
  }
}

TEST(ChannelCodesTest, TurboEncoderMatchesItppOnTheUmtsInterleaver) {
  // 40 and 5114 are the smallest and largest turbo block that segment() produces.
  for (std::size_t k : {40u, 41u, 159u, 1296u, 5114u}) {
    const Bits block = random_bits(k, k);
    itpp::Turbo_Codec reference;
    itpp::ivec generators(2);
    // The leading zeros make these octal: 013 is binary 1011 and 015 is 1101, four taps each for
    // the constraint length of 4 passed below.
    generators(0) = 013;
    generators(1) = 015;
    reference.set_parameters(generators, generators, 4,
                             itpp::wcdma_turbo_interleaver_sequence(static_cast<int>(k)));
    itpp::bvec input(static_cast<int>(k)), output;
    for (std::size_t i = 0; i < k; ++i) input(static_cast<int>(i)) = block[i];
    reference.encode(input, output);
    const Bits mine = TurboCode::encode(block);
    // Stops here on a length mismatch, since the loop below indexes both outputs by the length of
    // one. For k = 40 both must have 3 * 40 + 12 = 132 bits.
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(output.size())) << k;
    for (std::size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i], output(static_cast<int>(i))) << k << " at " << i;
  }
}

TEST(ChannelCodesTest, ConvolutionalEncodersMatchItpp) {
  for (int n : {2, 3}) {
    const Bits block = random_bits(5, 300);
    itpp::Convolutional_Code reference;
    itpp::ivec generators = n == 2 ? "0561 0753" : "0557 0663 0711";
    reference.set_generator_polynomials(generators, 9);
    itpp::bvec input(300), output;
    for (int i = 0; i < 300; ++i) input(i) = block[static_cast<std::size_t>(i)];
    // encode_tail appends the zeros that return the register to state 0, as encode() does, so 300
    // bits become 2 * 308 = 616 or 3 * 308 = 924.
    reference.encode_tail(input, output);
    const Bits mine = ConvolutionalCode(n).encode(block);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(output.size()));
    for (std::size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i], output(static_cast<int>(i))) << n << " at " << i;
  }
}

TEST(ChannelCodesTest, NoiselessBlocksDecodeToThemselves) {
  for (int n : {2, 3}) {
    ConvolutionalCode code(n);
    const Bits block = random_bits(9, 504);
    EXPECT_EQ(code.decode(noiseless(code.encode(block))), block) << n;
  }
  TurboCode turbo;
  for (bool log_map : {false, true}) {
    const Bits block = random_bits(3, 1296);
    Bits decoded;
    // The predicate compares the hard decisions with the sent block, in the place where a receiver
    // would check a CRC; the limit is 8 iterations.
    const int iterations = turbo.decode(noiseless(TurboCode::encode(block)), {8, log_map}, &decoded,
                                        [&](const Bits& hard) { return hard == block; });
    EXPECT_EQ(decoded, block) << log_map;
    EXPECT_EQ(iterations, 1) << "the early stop ends a clean block after one iteration";
  }
}

// A decoder keeps per-size state (the interleaver's indices) between blocks:
// reused over blocks of changing sizes, among them sizes that are no multiple
// of 8, it must decode each noisy block as a fresh decoder does.
TEST(ChannelCodesTest, TurboDecoderReusedAcrossBlockSizesDecodesAsAFreshOne) {
  tools::Random random(21);
  Gaussian noise(&random);
  TurboCode reused;
  // The sizes shrink, return to an earlier one, grow and shrink again, so indices left from
  // another size would show up as a difference.
  for (std::size_t k : {1299u, 40u, 1299u, 5114u, 41u}) {
    const Bits block = random_bits(k, k);
    std::vector<float> soft = noiseless(TurboCode::encode(block));
    for (float& value : soft) value = 1.2f * (value + 0.8f * static_cast<float>(noise.next()));
    Bits mine, fresh;
    const int iterations = reused.decode(soft, {}, &mine);
    EXPECT_EQ(iterations, TurboCode().decode(soft, {}, &fresh)) << k;
    EXPECT_EQ(mine, fresh) << k;
    // Two decoders that both returned all zeros would pass the comparisons above; this rules that
    // out.
    EXPECT_NE(mine, Bits(k, 0)) << k;
  }
}

TEST(ChannelRateMatchingTest, DropsOrRepeatsEvenlyAndTurboKeepsItsSystematicBits) {
  const PositionMap punctured = match_stream(100, 75);
  ASSERT_EQ(punctured.size(), 75u);
  EXPECT_TRUE(std::is_sorted(punctured.begin(), punctured.end()));
  // One in four dropped, never two in a row.
  for (std::size_t i = 1; i < punctured.size(); ++i) EXPECT_LE(punctured[i] - punctured[i - 1], 2u);
  const PositionMap repeated = match_stream(100, 150);
  std::vector<int> copies(100, 0);
  // 150 outputs from 100 inputs with one or two copies each means that 50 positions are repeated.
  for (std::uint32_t p : repeated) ++copies[p];
  EXPECT_EQ(*std::min_element(copies.begin(), copies.end()), 1);
  EXPECT_EQ(*std::max_element(copies.begin(), copies.end()), 2);
  EXPECT_EQ(match_stream(100, 100), [] { PositionMap m(100); std::iota(m.begin(), m.end(), 0u); return m; }());

  const std::size_t k = 100, coded = 3 * k + 12;
  // 62 of the 312 coded bits must go, and all of them have to come from parity or tail, because
  // the systematic bits sit at positions 3i. The binary search relies on the map being ascending.
  const PositionMap turbo = match_tti(coded, 250, true, 1, k);
  ASSERT_EQ(turbo.size(), 250u);
  for (std::size_t i = 0; i < k; ++i) {
    EXPECT_TRUE(std::binary_search(turbo.begin(), turbo.end(), static_cast<std::uint32_t>(3 * i))) << i;
  }
}

TEST(ChannelInterleaversTest, AreReadColumnByColumnAndArePermutations) {
  // Four columns of six rows, read in the order 0 2 1 3.
  const PositionMap first = first_interleaver(24, 4);
  EXPECT_EQ(first[0], 0u);
  EXPECT_EQ(first[1], 4u);
  EXPECT_EQ(first[6], 2u);
  EXPECT_EQ(first[12], 1u);
  // The second interleaver's first column is column 0, its second column 20.
  const PositionMap second = second_interleaver(95);
  EXPECT_EQ(second[0], 0u);
  EXPECT_EQ(second[4], 20u);  // column 0 has rows 0..3 (95 = 3 * 30 + 5)
  // 24 bits do not fill one row of 30, 95 leave the last row partial and 1950 fill 65 rows
  // exactly.
  for (std::size_t bits : {24u, 95u, 1950u}) {
    for (const PositionMap& map : {second_interleaver(bits), first_interleaver(bits * 8, 8)}) {
      PositionMap sorted = map;
      std::sort(sorted.begin(), sorted.end());
      // Once sorted, a map with a repeated or skipped position differs from its own index
      // somewhere.
      for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], i);
    }
  }
}

}  // namespace
}  // namespace quillon::channel
