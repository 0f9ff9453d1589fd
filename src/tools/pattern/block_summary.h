// SPDX-License-Identifier: GPL-3.0-or-later
// Block error rate of a pattern cut into blocks of B bits from its first bit,
// as a link-level pattern (generate --model wcdma) lays its transport blocks
// out: a block is in error when any of its bits is. Bits at the end too few
// for a whole block are left out.
#ifndef QUILLON_TOOLS_PATTERN_BLOCK_SUMMARY_H_
#define QUILLON_TOOLS_PATTERN_BLOCK_SUMMARY_H_

#include <cstddef>
#include <cstdint>

#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {

struct BlockSummary {
  std::uint64_t block_bits = 0;
  std::uint64_t blocks = 0;
  std::uint64_t blocks_in_error = 0;
  double block_error_rate = 0.0;  // blocks_in_error / blocks; 0 without whole blocks
};

// REQUIRES: block_bits > 0.
BlockSummary summarize_blocks(const unsigned char* pattern, std::size_t length,
                              std::uint64_t block_bits, BitOrder order);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_BLOCK_SUMMARY_H_
