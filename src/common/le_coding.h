// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian encoding of the 32-bit integers of the binary file formats.
// The files store signed 32-bit values as four bytes, least significant first,
// whatever the byte order of the machine.
#ifndef QUILLON_COMMON_LE_CODING_H_
#define QUILLON_COMMON_LE_CODING_H_

#include <cstdint>

namespace quillon {

inline void encode_le32(std::int32_t value, unsigned char* out) {
  const auto bits = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

inline std::int32_t decode_le32(const unsigned char* in) {
  const std::uint32_t bits = static_cast<std::uint32_t>(in[0]) |
                             (static_cast<std::uint32_t>(in[1]) << 8) |
                             (static_cast<std::uint32_t>(in[2]) << 16) |
                             (static_cast<std::uint32_t>(in[3]) << 24);
  return static_cast<std::int32_t>(bits);  // two's complement since C++20
}

}  // namespace quillon

#endif  // QUILLON_COMMON_LE_CODING_H_
