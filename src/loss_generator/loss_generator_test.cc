// SPDX-License-Identifier: GPL-3.0-or-later
// The loss generator's walk through the pattern, its counters and its
// statistics block, on generators loaded through init from small files.
#include "loss_generator/loss_generator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/run_files.h"
#include "support/e2e.h"
#include "support/fatal_error.h"

namespace quillon {
namespace testing {

// The loss generator's walk as its tests read it (a friend of the generator).
class LossGeneratorProbe {
 public:
  static std::int64_t position(const LossGenerator& generator) {
    return static_cast<std::int64_t>(generator.position_);
  }
  static std::uint64_t bits_total(const LossGenerator& generator) { return generator.bits_total_; }
  static std::uint64_t frames_total(const LossGenerator& generator) {
    return generator.frames_total_;
  }
};

}  // namespace testing

namespace {

using testing::LossGeneratorProbe;
using testing::ScratchDir;

// Everything in `file`, from its start.
std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  int c;
  while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
  return text;
}

// A generator loaded through init with `pattern` as its pattern file and
// `start` as the parameter file's start position.
class LoadedGenerator {
 public:
  LoadedGenerator(const std::string& pattern, std::int32_t start, std::int32_t pos_err = -1) {
    dir_.write("pattern.bin", pattern);
    log_ = std::tmpfile();
    generator_.init(LossGeneratorSettings{dir_.path_of("pattern.bin"), start}, files_, log_, pos_err);
  }
  ~LoadedGenerator() { std::fclose(log_); }

  LossGenerator& operator*() { return generator_; }
  LossGenerator* operator->() { return &generator_; }
  std::string log_text() { return contents(log_); }

 private:
  ScratchDir dir_;
  RunFiles files_;
  std::FILE* log_;
  LossGenerator generator_;
};

struct ApplyCase {
  const char* name;
  std::string pattern;
  std::int32_t start;
  std::vector<std::int32_t> frames_bits;
  std::string hits;  // one letter per frame: 'x' hit, '.' not hit
  std::uint64_t bits_in_error;
  std::uint64_t bits_total;
  std::int64_t position_after;
};

std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

TEST(LossGeneratorTest, WalksThePatternCyclically) {
  const std::vector<ApplyCase> cases = {
      // Bytes 2, 3, 0, 1, 2, 3, ... (20 in all): five whole periods, back at byte 2.
      {"4-byte pattern from byte 2, 160-bit frames", bytes({0x00, 0x00, 0xFF, 0x00}), 2,
       {160, 160}, "xx", 80, 320, 2},
      {"the frame after a 160-bit frame starts at byte 2 again", bytes({0x00, 0x00, 0xFF, 0x00}), 2,
       {160, 8, 8}, "xx.", 48, 176, 0},
      {"start at the last byte continues at byte 0", bytes({0x00, 0x00, 0x00, 0x01}), 3,
       {8, 8, 8, 8, 8}, "x...x", 2, 40, 0},
      {"wrap inside a frame", bytes({0x01, 0x00, 0x00, 0x00, 0x00}), 3, {24, 8, 24}, "x..", 1,
       56, 0},
      {"wrap exactly at the frame end", bytes({0x00, 0x00, 0x80}), 1, {16, 8}, "x.", 1, 24, 1},
      {"frame longer than the pattern uses bytes again", bytes({0x01, 0x00, 0x00}), 1, {56},
       "x", 2, 56, 2},
      {"frame of many periods", bytes({0x03}), 0, {80, 8}, "xx", 22, 88, 0},
      {"0 bits: a frame that consumes nothing", bytes({0xFF, 0x00}), 1, {0, 8, 0}, "...", 0, 8,
       0},
      {"negative multiple of 8 consumes nothing", bytes({0xFF}), 0, {-8}, ".", 0, 0, 0},
      {"0x01, 0x80 and 0xFF count 1, 1 and 8 bits", bytes({0x01, 0x00, 0x80, 0x00, 0xFF}), 0,
       {8, 8, 8, 8, 8}, "x.x.x", 10, 40, 0},
      {"bits of a byte count the same wherever they sit", bytes({0x18, 0x81, 0x42}), 0, {24},
       "x", 6, 24, 0},
      {"one-byte pattern 0x00 never hits", bytes({0x00}), 0, {8, 640, 16}, "...", 0, 664, 0},
      {"one-byte pattern 0x01 hits every frame", bytes({0x01}), 0, {8, 640, 16}, "xxx", 83, 664,
       0},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedGenerator generator(c.pattern, c.start);
    std::string hits;
    for (const std::int32_t frame_bits : c.frames_bits) {
      hits.push_back(generator->apply_errors(frame_bits) ? 'x' : '.');
    }
    EXPECT_EQ(hits, c.hits);
    EXPECT_EQ(generator->bits_in_error(), c.bits_in_error);
    EXPECT_EQ(LossGeneratorProbe::bits_total(*generator), c.bits_total);
    EXPECT_EQ(LossGeneratorProbe::frames_total(*generator), c.frames_bits.size());
    EXPECT_EQ(generator->frames_in_error(),
              static_cast<std::uint64_t>(std::count(hits.begin(), hits.end(), 'x')));
    EXPECT_EQ(LossGeneratorProbe::position(*generator), c.position_after);
  }
}

// The word-at-a-time count against a byte-by-byte walk, over frames of every
// length from 0 to 111 bytes (three periods of the small pattern), from every
// start position of a small pattern (read into memory) and from starts that
// wrap round a pattern of more than 16 KiB (mapped).
TEST(LossGeneratorTest, MatchesAByteByByteWalk) {
  std::mt19937 random(7);
  for (const std::size_t length : {std::size_t{37}, std::size_t{(16 << 10) + 37}}) {
    std::string pattern(length, '\0');
    for (char& b : pattern) b = static_cast<char>(random() % 4 == 0 ? random() & 0xFF : 0);
    std::vector<std::int32_t> starts;
    for (std::size_t start = length < 100 ? 0 : length - 40; start < length; ++start) {
      starts.push_back(static_cast<std::int32_t>(start));
    }
    for (const std::int32_t start : starts) {
      SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(start));
      LoadedGenerator generator(pattern, start);
      std::size_t position = static_cast<std::size_t>(start);
      std::uint64_t bits_in_error = 0;
      for (std::int32_t frame_bytes = 0; frame_bytes <= 3 * 37; ++frame_bytes) {
        bool hit = false;
        for (std::int32_t i = 0; i < frame_bytes; ++i) {
          const auto b = static_cast<unsigned char>(pattern[position]);
          position = (position + 1) % pattern.size();
          for (unsigned v = b; v != 0; v >>= 1) bits_in_error += v & 1;
          hit = hit || b != 0;
        }
        ASSERT_EQ(generator->apply_errors(8 * frame_bytes), hit) << frame_bytes;
        ASSERT_EQ(generator->bits_in_error(), bits_in_error) << frame_bytes;
        ASSERT_EQ(static_cast<std::size_t>(LossGeneratorProbe::position(*generator)), position)
            << frame_bytes;
      }
    }
  }
}

TEST(LossGeneratorTest, FrameSizeNotAMultipleOfEightEndsTheRun) {
  LoadedGenerator generator(bytes({0x00}), 0);
  EXPECT_EQ(testing::fatal_error_of([&] { generator->apply_errors(12); }),
            "!!error in module LOSS-GENERATOR: frame size 12 is not a multiple of eight bits\n");
  EXPECT_EQ(testing::fatal_error_of([&] { generator->apply_errors(-12); }),
            "!!error in module LOSS-GENERATOR: frame size -12 is not a multiple of eight bits\n");
}

// The statistics block and the value appended to data.txt, on a run of
// ordinary counts and on one whose counts go on past 32 bits (three frames
// of the largest size carry more than 2^32 bits) and take more than their
// 10 columns.
TEST(LossGeneratorTest, WritesItsStatisticsBlock) {
  struct StatisticsCase {
    const char* name;
    std::string pattern;
    std::int32_t frames;
    std::int32_t frame_bits;
    std::string data_before;
    std::string counts;  // the block's lines below its heading
    std::string data_after;
  };
  const std::vector<StatisticsCase> cases = {
      {"every second frame hit", bytes({0x00, 0x01, 0x00, 0x00}), 8, 16, "",
       "total number of bits transmitted:             128\n"
       "number of erroneous bits:                       4\n"
       "bit error rate:                      3.125000e-002\n"
       "\n"
       "total number of frames transmitted:             8\n"
       "number of erroneous frames:                     4\n"
       "frame error rate:                    5.000000e-001\n",
       "128\t"},
      {"counts beyond 32 bits do not wrap", bytes({0xFF}), 3, 2147483640, "1\t2\t3\t",
       "total number of bits transmitted:      6442450920\n"
       "number of erroneous bits:              6442450920\n"
       "bit error rate:                      1.000000e+000\n"
       "\n"
       "total number of frames transmitted:             3\n"
       "number of erroneous frames:                     3\n"
       "frame error rate:                    1.000000e+000\n",
       "1\t2\t3\t6442450920\t"},
  };
  for (const StatisticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedGenerator generator(c.pattern, 0);
    for (std::int32_t i = 0; i < c.frames; ++i) generator->apply_errors(c.frame_bits);
    ScratchDir dir;
    if (!c.data_before.empty()) dir.write("data.txt", c.data_before);
    std::FILE* statistics = std::tmpfile();
    dir.run_inside([&] {
      SummaryFile summary;
      generator->write_statistics(statistics, summary);
    });
    EXPECT_EQ(contents(statistics),
              "----------------------------------------------------------------------------\n"
              "LOSS-GENERATOR: Statistics:\n"
              "\n" + c.counts);
    std::fclose(statistics);
    EXPECT_EQ(dir.read("data.txt"), c.data_after);
  }
}

}  // namespace
}  // namespace quillon
