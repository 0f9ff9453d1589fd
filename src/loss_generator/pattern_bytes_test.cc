// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a pattern's bytes: a regular file is mapped, a stream that cannot
// be mapped (a pipe) is read, and both give the file's bytes; no bytes, or
// fewer than asked for, are unreadable.
#include "loss_generator/pattern_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/e2e.h"

namespace quillon {
namespace testing {

// Tells a mapped pattern from one read (a friend of PatternBytes).
class PatternBytesProbe {
 public:
  // True when the bytes are a mapping of the file, false when they were read.
  static bool mapped(const PatternBytes& pattern) { return pattern.mapping_ != nullptr; }
};

}  // namespace testing

namespace {

using testing::PatternBytesProbe;

std::string bytes_of(const PatternBytes& pattern, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(pattern.data()), length);
}

// A stream reading a pipe that holds `bytes`, its writing end closed.
std::FILE* pipe_holding(const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) return nullptr;
  const bool written = ::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(ends[1]);
  if (!written) {
    ::close(ends[0]);
    return nullptr;
  }
  return ::fdopen(ends[0], "rb");
}

const std::string kBytes("\x00\x01\x80\xff\x00\x10\x20", 7);

TEST(PatternBytesTest, RegularFileIsMappedAndHoldsTheFileBytes) {
  testing::ScratchDir dir;
  dir.write("pattern.bin", kBytes);
  std::FILE* file = std::fopen(dir.path_of("pattern.bin").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  PatternBytes pattern;
  ASSERT_EQ(pattern.load(file, kBytes.size()), PatternBytes::LoadStatus::kLoaded);
  std::fclose(file);  // the mapping outlives the stream
  EXPECT_TRUE(PatternBytesProbe::mapped(pattern));
  EXPECT_EQ(bytes_of(pattern, kBytes.size()), kBytes);
}

TEST(PatternBytesTest, StreamThatCannotBeMappedIsReadWhole) {
  std::FILE* file = pipe_holding(kBytes);
  ASSERT_NE(file, nullptr);
  PatternBytes pattern;
  ASSERT_EQ(pattern.load(file, kBytes.size()), PatternBytes::LoadStatus::kLoaded);
  std::fclose(file);
  EXPECT_FALSE(PatternBytesProbe::mapped(pattern));
  EXPECT_EQ(bytes_of(pattern, kBytes.size()), kBytes);
}

TEST(PatternBytesTest, NoBytesOrTooFewAreUnreadable) {
  testing::ScratchDir dir;
  dir.write("empty.bin", "");
  std::FILE* empty = std::fopen(dir.path_of("empty.bin").c_str(), "rb");
  ASSERT_NE(empty, nullptr);
  PatternBytes from_empty;
  EXPECT_EQ(from_empty.load(empty, 0), PatternBytes::LoadStatus::kUnreadable);
  EXPECT_EQ(from_empty.data(), nullptr);
  std::fclose(empty);

  std::FILE* short_pipe = pipe_holding(kBytes);
  ASSERT_NE(short_pipe, nullptr);
  PatternBytes from_short;
  EXPECT_EQ(from_short.load(short_pipe, kBytes.size() + 1), PatternBytes::LoadStatus::kUnreadable);
  EXPECT_EQ(from_short.data(), nullptr);
  std::fclose(short_pipe);
}

}  // namespace
}  // namespace quillon
