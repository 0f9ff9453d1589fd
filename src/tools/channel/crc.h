// SPDX-License-Identifier: GPL-3.0-or-later
// The cyclic redundancy checks of a transport block: 0, 8, 12, 16 or 24 parity
// bits from the generators D^8+D^7+D^4+D^3+D+1, D^12+D^11+D^3+D^2+D+1,
// D^16+D^12+D^5+1 and D^24+D^23+D^6+D^5+D+1. Bits are bytes holding 0 or 1;
// the parity follows the data, highest power of D first, and a block with its
// parity divides by the generator with no remainder.
#ifndef QUILLON_TOOLS_CHANNEL_CRC_H_
#define QUILLON_TOOLS_CHANNEL_CRC_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::channel {

using Bits = std::vector<std::uint8_t>;  // one bit (0 or 1) per element

// True for the sizes a transport block's CRC may have.
bool is_crc_size(int parity_bits);

class Crc {
 public:
  // REQUIRES: is_crc_size(parity_bits).
  explicit Crc(int parity_bits);

  int parity_bits() const { return parity_bits_; }
  // The remainder of bits[0, count) times D^parity_bits divided by the generator.
  std::uint32_t remainder(const std::uint8_t* bits, std::size_t count) const;
  // Appends the parity of the whole of *block to it.
  void append(Bits* block) const;
  // True when bits[0, count), data then parity, has no remainder (always with no CRC).
  bool check(const std::uint8_t* bits, std::size_t count) const;

 private:
  int parity_bits_;
  std::uint32_t generator_;  // the generator without its D^parity_bits term
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_CRC_H_
