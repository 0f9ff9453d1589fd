// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the RTP payloads of one access unit back into NAL units (RFC 6184,
// packetization mode 1): single NAL unit packets, STAP-A and FU-A.
#ifndef QUILLON_TOOLS_VIDEO_H264_REASSEMBLY_H_
#define QUILLON_TOOLS_VIDEO_H264_REASSEMBLY_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::video {

struct ArrivedPayload {
  std::int64_t extended_sequence = 0;
  std::uint64_t record_index = 0;  // for messages
  std::span<const unsigned char> payload;
};

struct ReassembledFrame {
  std::vector<unsigned char> annexb;  // NAL units with start codes
  bool idr = false;                   // holds an IDR slice
  int nal_units_dropped = 0;          // fragmented NAL units with a hole, not kept
};

// Appends the NAL units of `payloads` (one access unit, in extended sequence
// order, without duplicates) to *frame. An FU-A NAL unit whose fragments are
// not all there (a gap in the sequence numbers, no start or no end fragment)
// is dropped, or with `keep_partial` kept from its start up to the hole.
// Fails with *error ("record N ...") on a payload that breaks the format or
// uses a packet type of another packetization mode.
bool reassemble_frame(std::span<const ArrivedPayload> payloads, bool keep_partial,
                      ReassembledFrame* frame, std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H264_REASSEMBLY_H_
