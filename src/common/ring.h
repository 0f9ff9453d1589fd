// SPDX-License-Identifier: GPL-3.0-or-later
// Index arithmetic of the fixed-size rings (packet slots, SDU table,
// retransmission queue): an index raised to the capacity becomes 0.
#ifndef QUILLON_COMMON_RING_H_
#define QUILLON_COMMON_RING_H_

#include <cstdint>

namespace quillon {

// REQUIRES: 0 <= index < capacity.
constexpr std::int32_t ring_next(std::int32_t index, std::int32_t capacity) {
  return index + 1 == capacity ? 0 : index + 1;
}

}  // namespace quillon

#endif  // QUILLON_COMMON_RING_H_
