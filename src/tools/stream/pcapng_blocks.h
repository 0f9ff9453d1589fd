// SPDX-License-Identifier: GPL-3.0-or-later
// The three pcapng blocks a capture of one Ethernet interface needs, little-
// endian, as the pcapng format lays them out (each block: type, total length,
// body padded to 4 bytes, total length again):
//   Section Header Block         0x0A0D0D0A, byte-order magic 0x1A2B3C4D,
//                                version 1.0, section length unknown (-1)
//   Interface Description Block  1, link type, snap length; no options, so
//                                times are in microseconds
//   Enhanced Packet Block        6, interface 0, 64-bit time in microseconds
//                                (high word first), captured and original
//                                length, the frame
// libpcap reads pcapng but does not write it; these few blocks are all that
// `to-pcap --format pcapng` writes.
#ifndef QUILLON_TOOLS_STREAM_PCAPNG_BLOCKS_H_
#define QUILLON_TOOLS_STREAM_PCAPNG_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::stream {

std::vector<unsigned char> pcapng_section_header();
std::vector<unsigned char> pcapng_interface_description(std::uint16_t link_type,
                                                        std::uint32_t snap_length_bytes);
// REQUIRES: size fits a 32-bit block length with room for the block's fields.
std::vector<unsigned char> pcapng_enhanced_packet(std::uint64_t time_us, const unsigned char* frame,
                                                  std::size_t size);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_PCAPNG_BLOCKS_H_
