// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/block_summary.h"

#include <cassert>

namespace quillon::pattern {

// Counts the whole blocks of a pattern that hold an erroneous bit in one pass, gathering the
// current block's errors in a single flag that is counted and cleared at each block boundary,
// whether a tested bit or a skipped zero byte reaches it.
BlockSummary summarize_blocks(const unsigned char* pattern, std::size_t length,
                              std::uint64_t block_bits, BitOrder order) {
  assert(block_bits > 0);
  BlockSummary summary;
  summary.block_bits = block_bits;
  summary.blocks = 8 * static_cast<std::uint64_t>(length) / block_bits;
  const std::uint64_t used_bits = summary.blocks * block_bits;
  bool erroneous = false;
  for (std::uint64_t bit = 0; bit < used_bits; ++bit) {
    const unsigned char byte = pattern[bit / 8];
    if (byte == 0 && bit % 8 == 0) {
      // A clean byte: skip it, closing any block that ends inside it.
      const std::uint64_t next = bit + 8 < used_bits ? bit + 8 : used_bits;
      // With 12-bit blocks and bit at 8, end is 12: block 0 closes with whatever byte 0 left in
      // the flag, and block 1 starts clear.
      for (std::uint64_t end = (bit / block_bits + 1) * block_bits; end <= next; end += block_bits) {
        summary.blocks_in_error += erroneous;
        erroneous = false;
      }
      // The loop's own ++bit then lands on next.
      bit = next - 1;
      continue;
    }
    const unsigned shift = order == BitOrder::kMsbFirst ? 7 - bit % 8 : bit % 8;
    erroneous = erroneous || ((byte >> shift) & 1u);
    if ((bit + 1) % block_bits == 0) {
      summary.blocks_in_error += erroneous;
      erroneous = false;
    }
  }
  if (summary.blocks > 0) {
    summary.block_error_rate =
        static_cast<double>(summary.blocks_in_error) / static_cast<double>(summary.blocks);
  }
  return summary;
}

}  // namespace quillon::pattern
