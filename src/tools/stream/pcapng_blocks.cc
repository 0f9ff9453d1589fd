// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/pcapng_blocks.h"

#include "quillon/rtp_stream_file.h"

namespace quillon::stream {

namespace {

// The bytes 0A 0D 0D 0A read the same in both directions, so a reader recognizes this block before
// it knows the byte order.
constexpr std::uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescriptionType = 1;
constexpr std::uint32_t kEnhancedPacketType = 6;
// Written as 4D 3C 2B 1A, which tells the reader that the section is little-endian.
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

// The encoder takes a signed value; the cast keeps the bit pattern, so 0xFFFFFFFF comes out as
// four FF bytes.
void put32(std::vector<unsigned char>* block, std::uint32_t value) {
  unsigned char bytes[4];
  encode_le32(static_cast<std::int32_t>(value), bytes);
  block->insert(block->end(), bytes, bytes + 4);
}

void put16(std::vector<unsigned char>* block, std::uint16_t value) {
  block->push_back(static_cast<unsigned char>(value));
  block->push_back(static_cast<unsigned char>(value >> 8));
}

// Starts a block: its type and a place for its total length.
std::vector<unsigned char> begin_block(std::uint32_t type) {
  std::vector<unsigned char> block;
  put32(&block, type);
  // This placeholder sits at offset 4, where end_block later writes the real length.
  put32(&block, 0);
  return block;
}

// Pads the body to 4 bytes and writes the total length at both ends.
std::vector<unsigned char> end_block(std::vector<unsigned char> block) {
  while (block.size() % 4 != 0) block.push_back(0);
  // The added 4 is the closing length field itself. A 1-byte frame gives 29 bytes, padded to 32,
  // for a total of 36.
  const auto total = static_cast<std::uint32_t>(block.size() + 4);
  put32(&block, total);
  encode_le32(static_cast<std::int32_t>(total), block.data() + 4);
  return block;
}

}  // namespace

std::vector<unsigned char> pcapng_section_header() {
  std::vector<unsigned char> block = begin_block(kSectionHeaderType);
  put32(&block, kByteOrderMagic);
  put16(&block, 1);  // major version
  put16(&block, 0);  // minor version
  put32(&block, 0xFFFFFFFF);  // section length: not given
  put32(&block, 0xFFFFFFFF);
  return end_block(std::move(block));
}

std::vector<unsigned char> pcapng_interface_description(std::uint16_t link_type,
                                                        std::uint32_t snap_length_bytes) {
  std::vector<unsigned char> block = begin_block(kInterfaceDescriptionType);
  put16(&block, link_type);
  put16(&block, 0);  // reserved
  put32(&block, snap_length_bytes);
  return end_block(std::move(block));
}

std::vector<unsigned char> pcapng_enhanced_packet(std::uint64_t time_us, const unsigned char* frame,
                                                  std::size_t size) {
  std::vector<unsigned char> block = begin_block(kEnhancedPacketType);
  // Header, closing length and at most 3 bytes of padding, so the block does not have to grow
  // again.
  block.reserve(32 + size + 3);
  put32(&block, 0);  // interface 0
  // The high word goes first even though the bytes within each word are little-endian.
  put32(&block, static_cast<std::uint32_t>(time_us >> 32));
  put32(&block, static_cast<std::uint32_t>(time_us));
  // The unpadded size is stored, which lets a reader drop the padding. Both lengths agree because
  // the frame is kept whole.
  put32(&block, static_cast<std::uint32_t>(size));  // captured
  put32(&block, static_cast<std::uint32_t>(size));  // on the wire
  block.insert(block.end(), frame, frame + size);
  return end_block(std::move(block));
}

}  // namespace quillon::stream
