// SPDX-License-Identifier: GPL-3.0-or-later
#include "loss_generator/pattern_walk.h"

#include <bit>
#include <cstring>

// glibc's header is C that g++ takes as C++ (clang++ refuses its _Bool).
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define QUILLON_CHOOSES_POPCNT 1
#else
#define QUILLON_CHOOSES_POPCNT 0
#endif

namespace quillon {

namespace {

std::uint64_t load_word(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// True when bytes [begin, begin + length) hold no set bit. Loads and ORs
// without branches, 32 bytes a step (which the compiler vectorises); the
// last bytes come in one word that overlaps bytes already looked at.
bool all_zero(const unsigned char* begin, std::size_t length) {
  std::uint64_t any = 0;
  if (length < 8) {
    for (std::size_t i = 0; i < length; ++i) any |= begin[i];
    return any == 0;
  }
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    any |= load_word(begin + i) | load_word(begin + i + 8) | load_word(begin + i + 16) |
           load_word(begin + i + 24);
  }
  for (; i + 8 <= length; i += 8) any |= load_word(begin + i);
  any |= load_word(begin + length - 8);
  return any == 0;
}

// The count of set bits, eight bytes to a word.
[[gnu::always_inline]] inline std::uint64_t count_words_inline(const unsigned char* begin,
                                                              std::size_t length) {
  // Four sums, so that the counts of four words do not wait for each other.
  std::uint64_t sums[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) {
      sums[k] += static_cast<std::uint64_t>(std::popcount(load_word(begin + i + 8 * k)));
    }
  }
  for (; i + 8 <= length; i += 8) sums[0] += static_cast<std::uint64_t>(std::popcount(load_word(begin + i)));
  for (; i < length; ++i) sums[1] += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(begin[i])));
  return sums[0] + sums[1] + sums[2] + sums[3];
}

#if QUILLON_CHOOSES_POPCNT
// The same count built with the popcount instruction, which the baseline
// x86-64 lacks: there std::popcount is a call of libgcc's __popcountdi2,
// some twenty instructions for each word. The processor's features come from glibc, which has read them at
// start-up already; an indirect function (target_clones) would have libgcc
// ask the processor again, and each such question is a trip to the
// hypervisor on a virtual machine, costing a short run more than it saves.
[[gnu::target("popcnt")]] std::uint64_t count_words_popcnt(const unsigned char* begin,
                                                          std::size_t length) {
  return count_words_inline(begin, length);
}
#endif

std::uint64_t count_words(const unsigned char* begin, std::size_t length) {
#if QUILLON_CHOOSES_POPCNT
  if (CPU_FEATURE_ACTIVE(POPCNT)) return count_words_popcnt(begin, length);
#endif
  return count_words_inline(begin, length);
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
