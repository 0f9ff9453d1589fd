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

// The count of set bits, eight bytes to a word. Built twice on x86: with the
// popcount instruction, which the baseline x86-64 lacks (there std::popcount
// is a library call, 4 to 5 times slower per word), and without; the loader
// chooses once, by the processor, through an indirect function. This also
// holds in the static quillon binary, whose start-up resolves such functions.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
std::uint64_t count_words(const unsigned char* begin, std::size_t length) {
  std::uint64_t set_bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin + i, sizeof word);
    set_bits += static_cast<std::uint64_t>(std::popcount(word));
  }
  for (; i < length; ++i) set_bits += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(begin[i])));
  return set_bits;
}

}  // namespace

std::uint64_t count_set_bits(const unsigned char* begin, std::size_t length) {
  return count_words(begin, length);
}

std::uint64_t count_cyclic_set_bits(const unsigned char* pattern, std::size_t pattern_length,
                                    std::size_t start, std::uint64_t length) {
  const std::uint64_t periods = length / pattern_length;
  const auto rest = static_cast<std::size_t>(length % pattern_length);
  std::uint64_t set_bits = periods == 0 ? 0 : periods * count_words(pattern, pattern_length);
  const std::size_t to_end = pattern_length - start;
  if (rest <= to_end) return set_bits + count_words(pattern + start, rest);
  return set_bits + count_words(pattern + start, to_end) + count_words(pattern, rest - to_end);
}

bool consume_pattern(const unsigned char* pattern, std::size_t pattern_length,
                     std::size_t* position, std::uint64_t frame_bytes) {
  const std::size_t pos = *position;
  // A frame of a whole period or more meets every byte of the pattern.
  if (frame_bytes >= pattern_length) {
    *position = static_cast<std::size_t>((pos + frame_bytes % pattern_length) % pattern_length);
    return !all_zero(pattern, pattern_length);
  }
  // Shorter than the pattern: at most one wrap.
  const auto length = static_cast<std::size_t>(frame_bytes);
  const std::size_t to_end = pattern_length - pos;
  if (length < to_end) {
    *position = pos + length;
    return !all_zero(pattern + pos, length);
  }
  *position = length - to_end;
  return !all_zero(pattern + pos, to_end) || !all_zero(pattern, length - to_end);
}

}  // namespace quillon
