// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the block table writer of quillon-pattern generate --model wcdma
// with any block result, infinities and NaNs among its figures: every row
// has seven fields, one line, and its integers read back as written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tools/pattern_models/wcdma_pattern.h"

namespace channel = quillon::channel;
namespace pattern = quillon::pattern_models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  channel::BlockResult block;
  if (size < 8 + 4 + 1 + 4 + 3 * 8) return 0;
  std::memcpy(&block.tti, data, 8);
  std::memcpy(&block.block, data + 8, 4);
  block.crc_passed = data[12] & 1;
  std::memcpy(&block.bit_errors, data + 13, 4);
  std::memcpy(&block.ebn0_db, data + 17, 8);
  std::memcpy(&block.sir_target_db, data + 25, 8);
  std::memcpy(&block.tx_power_db, data + 33, 8);
  const std::string row = pattern::block_csv_row(block);
  std::size_t commas = 0;
  for (char c : row) commas += c == ',';
  FUZZ_CHECK(commas == 6);
  FUZZ_CHECK(row.back() == '\n' && row.find('\n') == row.size() - 1);
  unsigned long long tti = 0;
  int index = 0, passed = 0, errors = 0;
  FUZZ_CHECK(std::sscanf(row.c_str(), "%llu,%d,%d,%d,", &tti, &index, &passed, &errors) == 4);
  FUZZ_CHECK(tti == block.tti && index == block.block && passed == (block.crc_passed ? 1 : 0) &&
             errors == block.bit_errors);
  FUZZ_CHECK(pattern::block_csv_header().find('\n') == pattern::block_csv_header().size() - 1);
  return 0;
}
