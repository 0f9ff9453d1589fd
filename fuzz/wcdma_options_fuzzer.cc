// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the numbers and words of quillon-pattern generate --model wcdma's
// options: each input line is "name value" (a flag's value on or off). The
// options must make a link that passes its checks or be refused with a
// reason; a small link that they make must then run a TTI, and its block
// table rows must hold their seven fields.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_files.h"
#include "tools/channel/wcdma_link.h"
#include "tools/pattern_models/wcdma_options.h"
#include "tools/pattern_models/wcdma_pattern.h"

namespace channel = quillon::channel;
namespace pattern = quillon::pattern_models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> values;
  std::size_t begin = 0;
  while (begin < text.size() && values.size() < 32) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const std::size_t space = line.find(' ');
    values.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    begin = end + 1;
  }
  std::string error;
  const auto settings = pattern::wcdma_settings_of(values, &error);
  FUZZ_CHECK(settings.has_value() == error.empty());
  if (!settings) return 0;
  FUZZ_CHECK(channel::check_settings(*settings).empty());
  // Run one TTI of links small enough for the fuzzer's time limit.
  const channel::TransportFormat& f = settings->format;
  if (static_cast<long>(f.block_bits) * f.blocks_per_tti > 6000 || f.tti_ms > 20 || f.rate_match > 3 ||
      settings->turbo_iterations > 8) {
    return 0;
  }
  channel::WcdmaLink link(*settings);
  channel::Bits errors;
  std::vector<channel::BlockResult> results;
  link.next_tti(&errors, &results);
  FUZZ_CHECK(results.size() == static_cast<std::size_t>(f.blocks_per_tti));
  FUZZ_CHECK(errors.size() == static_cast<std::size_t>(f.blocks_per_tti) * static_cast<std::size_t>(f.block_bits));
  for (const channel::BlockResult& block : results) {
    const std::string row = pattern::block_csv_row(block);
    std::size_t commas = 0;
    for (char c : row) commas += c == ',';
    FUZZ_CHECK(commas == 6 && row.back() == '\n' && row.find('\n') == row.size() - 1);
  }
  return 0;
}
