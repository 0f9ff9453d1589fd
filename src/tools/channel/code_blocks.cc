// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/code_blocks.h"

#include <cassert>

namespace quillon::channel {

// Splits a TTI's bits into equal code blocks within the code's size limit, and gives each block's
// length after coding.
CodeBlockLayout segment(std::size_t total_bits, Code code) {
  assert(total_bits > 0);
  CodeBlockLayout layout;
  // Uncoded data keeps this limit and so stays one block.
  std::size_t largest = total_bits;
  if (code == Code::kConvolutionalHalf || code == Code::kConvolutionalThird) largest = 504;
  if (code == Code::kTurbo) largest = 5114;
  layout.blocks = (total_bits + largest - 1) / largest;
  layout.block_bits = (total_bits + layout.blocks - 1) / layout.blocks;
  if (code == Code::kTurbo && total_bits < 40) layout.block_bits = 40;
  // For turbo, 5115 bits make two blocks of 2558 with 1 filler; 20 bits make one of 40 with 20.
  layout.filler_bits = layout.blocks * layout.block_bits - total_bits;
  return layout;
}

std::size_t coded_bits(std::size_t block_bits, Code code) {
  switch (code) {
    case Code::kNone: return block_bits;
    case Code::kConvolutionalHalf: return 2 * (block_bits + 8);
    case Code::kConvolutionalThird: return 3 * (block_bits + 8);
    case Code::kTurbo: return 3 * block_bits + 12;
  }
  return block_bits;
}

}  // namespace quillon::channel
