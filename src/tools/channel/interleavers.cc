// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/interleavers.h"

#include <cassert>

namespace quillon::channel {

namespace {

// Written row by row into `columns` columns (the last row padded with dummy
// positions), read column by column in the order `permutation`, dummies left out.
PositionMap block_interleave(std::size_t bits, std::size_t columns, const std::size_t* permutation) {
  // Rounded up so that a partly filled last row counts: 32 bits in 30 columns make 2 rows.
  const std::size_t rows = (bits + columns - 1) / columns;
  PositionMap map;
  map.reserve(bits);
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t position = r * columns + permutation[c];
      // Positions past the end are the dummies. For those 32 bits, column 0 yields 0 and 30, while
      // column 20 yields 20 alone because 50 is dropped.
      if (position < bits) map.push_back(static_cast<std::uint32_t>(position));
    }
  }
  return map;
}

}  // namespace

PositionMap first_interleaver(std::size_t bits, std::size_t frames) {
  static const std::size_t kOne[] = {0}, kTwo[] = {0, 1}, kFour[] = {0, 2, 1, 3},
                           kEight[] = {0, 4, 2, 6, 1, 5, 3, 7};
  assert((frames == 1 || frames == 2 || frames == 4 || frames == 8) && bits % frames == 0);
  const std::size_t* permutation = frames == 1 ? kOne : frames == 2 ? kTwo : frames == 4 ? kFour : kEight;
  // Since frames divides bits, there are no dummies and each column becomes one frame: 8 bits over
  // 4 frames give 0 4, 2 6, 1 5, 3 7.
  return block_interleave(bits, frames, permutation);
}

PositionMap second_interleaver(std::size_t bits) {
  static const std::size_t kColumns[30] = {0, 20, 10, 5,  15, 25, 3, 13, 23, 8,  18, 28, 1,  11, 21,
                                           6, 16, 26, 4,  14, 24, 19, 9, 29, 12, 2,  7,  22, 27, 17};
  return block_interleave(bits, 30, kColumns);
}

PositionMap compose(const PositionMap& a, const PositionMap& b) {
  PositionMap map(b.size());
  // Each entry of b indexes a, so it must be below a.size(): a = {2, 0, 1} and b = {1, 2, 0} give
  // {0, 1, 2}.
  for (std::size_t i = 0; i < b.size(); ++i) map[i] = a[b[i]];
  return map;
}

}  // namespace quillon::channel
