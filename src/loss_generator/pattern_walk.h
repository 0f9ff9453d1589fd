// SPDX-License-Identifier: GPL-3.0-or-later
// The hit rule of the loss generator, shared with the companion tools.
//
// A bit-error pattern is a cyclic sequence of bytes; every set bit marks one
// corrupted channel bit. A frame of n bytes consumes the next n pattern bytes
// (wrapping to byte 0 after the last), and it is hit when any of them is
// non-zero, that is when it meets at least one set bit.
#ifndef QUILLON_LOSS_GENERATOR_PATTERN_WALK_H_
#define QUILLON_LOSS_GENERATOR_PATTERN_WALK_H_

#include <cstddef>
#include <cstdint>

namespace quillon {

// Number of set bits in bytes [begin, begin + length), counted with the
// machine's popcount instruction where the processor has one.
std::uint64_t count_set_bits(const unsigned char* begin, std::size_t length);

// Number of set bits in the `length` bytes of the cyclic pattern that begin
// at byte `start`, whole periods included: the set bits that frames of
// `length` bytes in all meet when the walk starts at `start`.
// REQUIRES: pattern_length > 0 and start < pattern_length.
std::uint64_t count_cyclic_set_bits(const unsigned char* pattern, std::size_t pattern_length,
                                    std::size_t start, std::uint64_t length);

// Consumes `frame_bytes` bytes of the cyclic pattern starting at `*position`,
// advances `*position` (kept in [0, pattern_length)) and returns true when
// the frame is hit: when one of the bytes it consumed is not zero.
// REQUIRES: pattern_length > 0 and *position < pattern_length.
bool consume_pattern(const unsigned char* pattern, std::size_t pattern_length,
                     std::size_t* position, std::uint64_t frame_bytes);

}  // namespace quillon

#endif  // QUILLON_LOSS_GENERATOR_PATTERN_WALK_H_
