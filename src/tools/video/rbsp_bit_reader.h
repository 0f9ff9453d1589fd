// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the bits of a NAL unit's payload (after a header of `header_bytes`),
// skipping emulation prevention bytes (00 00 03) as it goes. Reading past the
// end gives zeros and sets overrun(); callers check it once at the end.
// Holds a view of the NAL unit, which must outlive the reader.
#ifndef QUILLON_TOOLS_VIDEO_RBSP_BIT_READER_H_
#define QUILLON_TOOLS_VIDEO_RBSP_BIT_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon::video {

class RbspBitReader {
 public:
  explicit RbspBitReader(std::span<const unsigned char> nal, std::size_t header_bytes = 1)
      : data_(nal), at_(header_bytes) {
    skip_emulation_byte();
  }

  bool flag() { return bit() != 0; }

  // `count` bits (at most 32), first bit most significant.
  std::uint64_t u(unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = value << 1 | bit();
    return value;
  }

  // Exp-Golomb codes. A code longer than 32 bits is broken: overrun() then holds.
  std::uint32_t ue() {
    unsigned zeros = 0;
    while (bit() == 0) {
      if (++zeros > 31 || overrun_) {
        overrun_ = true;
        return 0;
      }
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + u(zeros));
  }
  std::int32_t se() {
    const std::uint32_t k = ue();
    return (k & 1) != 0 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }

  bool overrun() const { return overrun_; }
  // No bit is left to read.
  bool at_end() const { return at_ >= data_.size(); }

 private:
  unsigned bit() {
    if (at_ >= data_.size()) {
      overrun_ = true;
      return 0;
    }
    const unsigned value = (data_[at_] >> (7 - bit_)) & 1u;
    if (++bit_ == 8) {
      zeros_ = data_[at_] == 0 ? zeros_ + 1 : 0;
      ++at_;
      bit_ = 0;
      skip_emulation_byte();
    }
    return value;
  }
  void skip_emulation_byte() {
    if (zeros_ >= 2 && at_ < data_.size() && data_[at_] == 3) {
      ++at_;
      zeros_ = 0;
    }
  }

  std::span<const unsigned char> data_;
  std::size_t at_;     // byte being read
  unsigned bit_ = 0;   // next bit in it, from the most significant
  unsigned zeros_ = 0;  // zero bytes just before at_
  bool overrun_ = false;
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_RBSP_BIT_READER_H_
