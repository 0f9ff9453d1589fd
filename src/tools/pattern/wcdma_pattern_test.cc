// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/wcdma_pattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/pattern/block_summary.h"

namespace quillon::pattern {
namespace {

// Runs the WCDMA pattern writer into temporary files and checks what comes out: a seed reproduces
// its bytes, and the per-block rows agree with the error bits. write() returns both outputs as
// strings beside the totals, so the tests can compare, parse and count in memory. summarize_blocks
// is checked against one such run, then on small hand-made patterns in both bit orders.
struct Written {
  std::string pattern, blocks;
  pattern_models::WcdmaPatternTotals totals;
};

Written write(const channel::LinkSettings& settings, std::uint64_t bytes) {
  std::FILE* pattern = std::tmpfile();
  std::FILE* blocks = std::tmpfile();
  Written w;
  w.totals = pattern_models::write_wcdma_pattern(settings, bytes, pattern, blocks);
  for (auto [file, text] : {std::pair{pattern, &w.pattern}, std::pair{blocks, &w.blocks}}) {
    // Writing left the position at the end, and a stream open for update must be repositioned
    // before it switches from output to input.
    std::rewind(file);
    // c is an int, so a 0xFF byte arrives as 255 and does not end the loop as EOF would.
    for (int c; (c = std::fgetc(file)) != EOF;) text->push_back(static_cast<char>(c));
    std::fclose(file);
  }
  return w;
}

channel::LinkSettings power_controlled_64k(std::uint64_t seed) {
  channel::LinkSettings s;
  s.format = *channel::bearer_format("64k");
  s.propagation = channel::Propagation::kPedestrianA;
  s.speed_kmh = 3;
  s.power_control = true;
  s.target_bler = 0.1;
  s.early_stop = true;
  s.seed = seed;
  return s;
}

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  // Reading each byte as unsigned char keeps values from 0x80 up from being sign-extended into the
  // upper digest bits. The product wraps modulo 2^64, as FNV-1a expects.
  for (unsigned char b : bytes) digest = (digest ^ b) * 0x100000001b3ULL;
  return digest;
}

// The bytes of a seed are what users rely on to reproduce a run: this digest
// changes only with the model (or IT++'s fading parameters; docs/channel.md).
TEST(PatternToolWcdmaTest, SameSeedSameBytesAndAKnownDigest) {
  const Written first = write(power_controlled_64k(42), 8000);  // 50 blocks
  EXPECT_EQ(first.pattern.size(), 8000u);
  EXPECT_EQ(write(power_controlled_64k(42), 8000).pattern, first.pattern);
  // Rules out an ignored seed, with which the two checks above would still pass.
  EXPECT_NE(write(power_controlled_64k(43), 8000).pattern, first.pattern);
  EXPECT_EQ(fnv1a(first.pattern), 0xf846b2b89b67767full) << std::hex << fnv1a(first.pattern);
  EXPECT_EQ(fnv1a(first.blocks), 0x6a0e2f13db00ad0cull) << std::hex << fnv1a(first.blocks);
}

TEST(PatternToolWcdmaTest, BlockRowsAgreeWithThePatternBitsAndItsBlockErrorRate) {
  const Written w = write(power_controlled_64k(5), 16000);  // 100 blocks of 1280 bits
  ASSERT_EQ(w.totals.blocks, 100u);
  EXPECT_GT(w.totals.blocks_failed, 0u);
  // Every row's errors are the set bits of its 160 bytes.
  std::size_t row_start = w.blocks.find('\n') + 1, block = 0;
  std::uint64_t failed_with_errors = 0;
  while (row_start < w.blocks.size()) {
    // Each row must end in a newline: npos + 1 would wrap row_start to 0, back to the header.
    const std::size_t row_end = w.blocks.find('\n', row_start);
    const std::string row = w.blocks.substr(row_start, row_end - row_start);
    int tti, index, passed, errors;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d,%d,%d,%d", &tti, &index, &passed, &errors), 4) << row;
    EXPECT_EQ(tti, static_cast<int>(block));
    int set = 0;
    // Block 3 covers bytes 480 to 639. Without the cast, a signed char 0x80 would widen to
    // 0xFFFFFF80 and count 25 bits instead of 1.
    for (std::size_t i = 0; i < 160; ++i) set += __builtin_popcount(static_cast<unsigned char>(w.pattern[block * 160 + i]));
    EXPECT_EQ(set, errors) << row;
    failed_with_errors += !passed && errors > 0;
    ++block;
    row_start = row_end + 1;
  }
  EXPECT_EQ(block, 100u);
  const BlockSummary summary = summarize_blocks(reinterpret_cast<const unsigned char*>(w.pattern.data()),
                                                w.pattern.size(), 1280, BitOrder::kMsbFirst);
  EXPECT_EQ(summary.blocks, 100u);
  // The summary sees just the pattern bits, so equality also requires that no block marked as
  // passed contains a bit error.
  EXPECT_EQ(summary.blocks_in_error, failed_with_errors);
}

TEST(PatternToolBlockSummaryTest, CountsBlocksWithAnErrorFromTheFirstBit) {
  const struct {
    // The table gives explicit lengths because a plain literal would end at its first zero byte.
    std::string bytes;
    std::uint64_t block_bits;
    // Decides which block a bit falls in: 0x10 in byte 1 is bit 8 + 3 = 11 counted from the top,
    // but 8 + 4 = 12 from the bottom.
    BitOrder order;
    std::uint64_t blocks, in_error;
  } kCases[] = {
      {std::string("\x00\x00\x00\x00", 4), 8, BitOrder::kMsbFirst, 4, 0},
      {std::string("\x80\x00\x00\x01", 4), 8, BitOrder::kMsbFirst, 4, 2},
      {std::string("\x00\x01\x00\x00", 4), 12, BitOrder::kMsbFirst, 2, 1},  // bit 15: second block
      {std::string("\x00\x10\x00\x00", 4), 12, BitOrder::kMsbFirst, 2, 1},  // bit 11: first block
      {std::string("\x00\x10\x00\x00", 4), 12, BitOrder::kLsbFirst, 2, 1},  // bit 12: second block
      {std::string("\x00\x00\x00\x01", 4), 10, BitOrder::kMsbFirst, 3, 0},  // bit 31 left over
      {std::string("\xff", 1), 3, BitOrder::kMsbFirst, 2, 2},
      {std::string("\x00", 1), 9, BitOrder::kMsbFirst, 0, 0},
  };
  for (const auto& c : kCases) {
    const BlockSummary s = summarize_blocks(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                            c.bytes.size(), c.block_bits, c.order);
    EXPECT_EQ(s.blocks, c.blocks) << c.block_bits;
    EXPECT_EQ(s.blocks_in_error, c.in_error) << c.block_bits;
  }
}

}  // namespace
}  // namespace quillon::pattern
