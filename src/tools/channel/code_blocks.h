// SPDX-License-Identifier: GPL-3.0-or-later
// Concatenation of a TTI's transport blocks (each with its CRC) and code block
// segmentation: X bits in C = ceil(X / Z) blocks of K = ceil(X / C) bits (Z =
// 504 for convolutional codes, 5114 for turbo, no limit uncoded), with the
// C K - X filler zeros at the start of the first block; a turbo code block has
// at least 40 bits.
#ifndef QUILLON_TOOLS_CHANNEL_CODE_BLOCKS_H_
#define QUILLON_TOOLS_CHANNEL_CODE_BLOCKS_H_

#include <cstddef>

namespace quillon::channel {

enum class Code { kNone, kConvolutionalHalf, kConvolutionalThird, kTurbo };

struct CodeBlockLayout {
  std::size_t blocks = 0;        // C
  std::size_t block_bits = 0;    // K
  std::size_t filler_bits = 0;   // zeros in front of the first block
};

// The layout of `total_bits` (X > 0) concatenated bits for `code`.
CodeBlockLayout segment(std::size_t total_bits, Code code);

// Bits of one coded code block of K bits (with the tail bits).
std::size_t coded_bits(std::size_t block_bits, Code code);

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_CODE_BLOCKS_H_
