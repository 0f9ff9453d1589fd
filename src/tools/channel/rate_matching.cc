// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/rate_matching.h"

#include <cassert>
#include <cstdint>

namespace quillon::channel {

PositionMap match_stream(std::size_t in_bits, std::size_t out_bits) {
  assert(in_bits > 0);
  PositionMap map;
  map.reserve(out_bits);
  const bool puncture = out_bits < in_bits;
  const std::int64_t n = static_cast<std::int64_t>(in_bits);
  const std::int64_t delta = puncture ? n - static_cast<std::int64_t>(out_bits)
                                      : static_cast<std::int64_t>(out_bits) - n;
  const std::int64_t e_plus = 2 * n, e_minus = 2 * delta;
  std::int64_t e = n;
  for (std::size_t m = 0; m < in_bits; ++m) {
    e -= e_minus;
    if (puncture) {
      if (e <= 0) {
        e += e_plus;  // drop bit m
        continue;
      }
      map.push_back(static_cast<std::uint32_t>(m));
    } else {
      map.push_back(static_cast<std::uint32_t>(m));
      for (; e <= 0; e += e_plus) map.push_back(static_cast<std::uint32_t>(m));
    }
  }
  assert(map.size() == out_bits);
  return map;
}

PositionMap match_tti(std::size_t coded_bits, std::size_t out_bits, bool turbo,
                      std::size_t code_blocks, std::size_t block_bits) {
  if (!turbo || out_bits >= coded_bits) return match_stream(coded_bits, out_bits);
  // Split the stream into systematic, first and second parity positions: in
  // each block x z z' per bit, then the tails x z x z x z and x' z' x' z' x' z'.
  std::vector<std::uint32_t> streams[3];
  const std::size_t per_block = 3 * block_bits + 12;
  assert(coded_bits == code_blocks * per_block);
  for (std::size_t c = 0; c < code_blocks; ++c) {
    const std::size_t base = c * per_block;
    for (std::size_t i = 0; i < 3 * block_bits; ++i) {
      streams[i % 3].push_back(static_cast<std::uint32_t>(base + i));
    }
    for (std::size_t i = 0; i < 12; ++i) {
      const std::size_t stream = i % 2 == 0 ? 0 : (i < 6 ? 1 : 2);
      streams[stream].push_back(static_cast<std::uint32_t>(base + 3 * block_bits + i));
    }
  }
  const std::size_t dropped = coded_bits - out_bits;
  const std::size_t drop_first = dropped / 2, drop_second = dropped - drop_first;
  if (drop_first >= streams[1].size() || drop_second >= streams[2].size()) return {};
  const PositionMap first = match_stream(streams[1].size(), streams[1].size() - drop_first);
  const PositionMap second = match_stream(streams[2].size(), streams[2].size() - drop_second);
  // Keep the stream's order: a position survives when its stream keeps it.
  std::vector<std::uint8_t> kept(coded_bits, 0);
  for (std::uint32_t p : streams[0]) kept[p] = 1;
  for (std::uint32_t i : first) kept[streams[1][i]] = 1;
  for (std::uint32_t i : second) kept[streams[2][i]] = 1;
  PositionMap map;
  map.reserve(out_bits);
  for (std::size_t p = 0; p < coded_bits; ++p) {
    if (kept[p]) map.push_back(static_cast<std::uint32_t>(p));
  }
  assert(map.size() == out_bits);
  return map;
}

}  // namespace quillon::channel
