// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/wcdma_pattern.h"

#include <vector>

namespace quillon::pattern_models {

namespace {

// Runs a simulated link one TTI after another until the requested number of bits is reached,
// packing the error bits into bytes and counting blocks and errors on the way. The optional block
// table gets its header before the first TTI and a row for each counted block.
std::string decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string block_csv_header() {
  return "tti,block,crc_passed,bit_errors,ebn0_db,sir_target_db,tx_power_db\n";
}

std::string block_csv_row(const channel::BlockResult& block) {
  return std::to_string(block.tti) + "," + std::to_string(block.block) + "," +
         (block.crc_passed ? "1" : "0") + "," + std::to_string(block.bit_errors) + "," +
         decimals(block.ebn0_db) + "," + decimals(block.sir_target_db) + "," +
         decimals(block.tx_power_db) + "\n";
}

WcdmaPatternTotals write_wcdma_pattern(const channel::LinkSettings& settings, std::uint64_t bytes,
                                       std::FILE* pattern, std::FILE* blocks) {
  channel::WcdmaLink link(settings);
  const std::uint64_t block_bits = static_cast<std::uint64_t>(settings.format.block_bits);
  const std::uint64_t total_bits = 8 * bytes;
  WcdmaPatternTotals totals;
  if (blocks) std::fputs(block_csv_header().c_str(), blocks);
  std::vector<unsigned char> out;
  channel::Bits errors;
  std::vector<channel::BlockResult> results;
  std::uint64_t done_bits = 0;
  // Carries an unfinished byte into the next TTI, whose bits need not fill whole bytes. total_bits
  // is a multiple of 8, so none is left over at the end.
  unsigned byte = 0;
  while (done_bits < total_bits) {
    errors.clear();
    results.clear();
    link.next_tti(&errors, &results);
    for (std::size_t b = 0; b < results.size(); ++b) {
      // done_bits still stands at the start of this TTI. With 400 bits to go and 336-bit blocks,
      // blocks 0 and 1 count, while block 2 would begin at 672.
      if (done_bits + b * block_bits >= total_bits) break;
      ++totals.blocks;
      totals.blocks_failed += !results[b].crc_passed;
      if (blocks) std::fputs(block_csv_row(results[b]).c_str(), blocks);
    }
    out.clear();
    for (std::size_t i = 0; i < errors.size() && done_bits < total_bits; ++i) {
      byte = (byte << 1) | errors[i];
      totals.error_bits += errors[i];
      if (++done_bits % 8 == 0) {
        out.push_back(static_cast<unsigned char>(byte));
        byte = 0;
      }
    }
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), pattern);
  }
  return totals;
}

}  // namespace quillon::pattern_models
