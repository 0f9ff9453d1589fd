#include "loss_generator/pattern_walk.h"

#include <bit>
#include <cstring>

namespace quillon {

namespace {

// True when bytes [begin, begin + length) hold no set bit. One pass of loads
// and ORs without branches, which the compiler vectorises.
bool all_zero(const unsigned char* begin, std::size_t length) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin + i, sizeof word);
    any |= word;
  }
  for (; i < length; ++i) any |= begin[i];
  return any == 0;
}

}  // namespace

std::uint64_t count_set_bits(const unsigned char* begin, std::size_t length) {
  // Most frames meet no set bit at all: find that out before counting.
  if (all_zero(begin, length)) return 0;
  std::uint64_t set_bits = 0;
  std::size_t i = 0;
  // Eight bytes at a time: one load and one popcount instead of eight. Most
  // words of a pattern are zero, and without a popcount instruction the count
  // is a library call, so only non-zero words are counted.
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin + i, sizeof word);
    if (word != 0) set_bits += static_cast<std::uint64_t>(std::popcount(word));
  }
  for (; i < length; ++i) {
    if (begin[i] != 0) set_bits += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(begin[i])));
  }
  return set_bits;
}

std::uint64_t consume_pattern(const unsigned char* pattern,
                              std::size_t pattern_length,
                              std::size_t* position, std::uint64_t frame_bytes) {
  std::uint64_t set_bits = 0;
  std::size_t pos = *position;
  // Whole periods first: a frame longer than the pattern uses every byte again.
  if (frame_bytes >= pattern_length) {
    const std::uint64_t periods = frame_bytes / pattern_length;
    set_bits += periods * count_set_bits(pattern, pattern_length);
    frame_bytes -= periods * pattern_length;
  }
  // The rest is shorter than the pattern: at most one wrap.
  const std::size_t rest = static_cast<std::size_t>(frame_bytes);
  const std::size_t to_end = pattern_length - pos;
  if (rest < to_end) {
    set_bits += count_set_bits(pattern + pos, rest);
    pos += rest;
  } else {
    set_bits += count_set_bits(pattern + pos, to_end);
    pos = rest - to_end;
    set_bits += count_set_bits(pattern, pos);
  }
  *position = pos;
  return set_bits;
}

}  // namespace quillon
