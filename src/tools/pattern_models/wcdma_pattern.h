// SPDX-License-Identifier: GPL-3.0-or-later
// A bit-error pattern from the simulated dedicated channel: the errors of the
// decoded transport blocks' data bits (CRC bits left out), block after block
// in transmission order, most significant bit of each byte first. A radio
// link frame of B bits (the block size) then sees exactly one transport block.
#ifndef QUILLON_TOOLS_PATTERN_MODELS_WCDMA_PATTERN_H_
#define QUILLON_TOOLS_PATTERN_MODELS_WCDMA_PATTERN_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/channel/link_settings.h"
#include "tools/channel/wcdma_link.h"

namespace quillon::pattern_models {

struct WcdmaPatternTotals {
  std::uint64_t blocks = 0;         // blocks that begin in the pattern
  std::uint64_t blocks_failed = 0;  // of those, blocks whose CRC failed
  std::uint64_t error_bits = 0;     // erroneous bits in the pattern
};

// The header and one row of the block table (--blocks-csv).
std::string block_csv_header();
std::string block_csv_row(const channel::BlockResult& block);

// Writes `bytes` pattern bytes made by a link with `settings` to `pattern`
// and, when `blocks` is not null, one row for every block that begins in the
// pattern. Write errors are left for the caller's commit to report.
// REQUIRES: channel::check_settings(settings) is empty.
WcdmaPatternTotals write_wcdma_pattern(const channel::LinkSettings& settings, std::uint64_t bytes,
                                       std::FILE* pattern, std::FILE* blocks);

}  // namespace quillon::pattern_models

#endif  // QUILLON_TOOLS_PATTERN_MODELS_WCDMA_PATTERN_H_
