// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/crc.h"

#include <cassert>

namespace quillon::channel {

// Computes CRC parity bit by bit with a shift register, appends it to a block and verifies it.
// append and check both rest on remainder, so they agree on polynomial and bit order. A nonzero
// size accepted here also needs its case in generator_of, or its generator would be 0. Size 0
// means no CRC: nothing is appended and check passes.
bool is_crc_size(int parity_bits) {
  return parity_bits == 0 || parity_bits == 8 || parity_bits == 12 || parity_bits == 16 ||
         parity_bits == 24;
}

namespace {

std::uint32_t generator_of(int parity_bits) {
  switch (parity_bits) {
    case 8: return 0x9B;       // D^7+D^4+D^3+D+1
    case 12: return 0x80F;     // D^11+D^3+D^2+D+1
    case 16: return 0x1021;    // D^12+D^5+1
    case 24: return 0x800063;  // D^23+D^6+D^5+D+1
    default: return 0;
  }
}

}  // namespace

Crc::Crc(int parity_bits) : parity_bits_(parity_bits), generator_(generator_of(parity_bits)) {
  assert(is_crc_size(parity_bits));
}

std::uint32_t Crc::remainder(const std::uint8_t* bits, std::size_t count) const {
  // Without this return, the shift below would be by -1.
  if (parity_bits_ == 0) return 0;
  const std::uint32_t top = 1u << (parity_bits_ - 1);
  const std::uint32_t mask = (top << 1) - 1;
  std::uint32_t reg = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Feeding the data bit in at the top saves clocking parity_bits_ zeros through afterwards.
    // With 8 parity bits, the input 1, 0 gives 0x9B, then 0x36 ^ 0x9B = 0xAD.
    const bool feedback = ((reg & top) != 0) != (bits[i] != 0);
    reg = (reg << 1) & mask;
    if (feedback) reg ^= generator_;
  }
  return reg;
}

void Crc::append(Bits* block) const {
  const std::uint32_t parity = remainder(block->data(), block->size());
  for (int i = parity_bits_ - 1; i >= 0; --i) block->push_back((parity >> i) & 1u);
}

bool Crc::check(const std::uint8_t* bits, std::size_t count) const {
  if (parity_bits_ == 0) return true;
  const std::size_t data = count - static_cast<std::size_t>(parity_bits_);
  std::uint32_t parity = 0;
  for (std::size_t i = data; i < count; ++i) parity = (parity << 1) | (bits[i] & 1u);
  return remainder(bits, data) == parity;
}

}  // namespace quillon::channel
