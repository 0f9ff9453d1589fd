// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h264_reassembly.h"

#include "tools/video/annexb_reader.h"
#include "tools/video/fragmented_nal.h"

namespace quillon::video {

namespace {

// Whole NAL units reach the frame through here, from single packets and STAP-A alike, while FU-A
// pieces go through FragmentedNal, which is handed the same frame. Both append to one buffer, so
// arrival order is output order. The IDR flag is only ever set, so one IDR slice marks the whole
// access unit.
void add_nal(std::span<const unsigned char> nal, ReassembledFrame* frame) {
  append_annexb(nal, &frame->annexb);
  if (nal_type(nal) == kNalIdrSlice) frame->idr = true;
}

bool unpack_aggregate(std::span<const unsigned char> payload, ReassembledFrame* frame,
                      std::string* what) {
  // Starts behind the STAP-A header byte; the rest is a chain of 16-bit big-endian sizes, each
  // followed by that many bytes.
  std::size_t at = 1;
  while (at < payload.size()) {
    if (at + 2 > payload.size()) {
      *what = "has a STAP-A size field cut off at its end";
      return false;
    }
    const std::size_t size = std::size_t{payload[at]} << 8 | payload[at + 1];
    at += 2;
    // The check above keeps at within the payload, so the subtraction cannot wrap. Units unpacked
    // before a bad size stay in the frame although the call fails.
    if (size == 0 || size > payload.size() - at) {
      *what = "has a STAP-A NAL unit of " + std::to_string(size) + " bytes where " +
              std::to_string(payload.size() - at) + " remain";
      return false;
    }
    add_nal(payload.subspan(at, size), frame);
    at += size;
  }
  return true;
}

std::string type_problem(unsigned type) {
  const char* const interleaved[] = {"STAP-B", "MTAP16", "MTAP24", nullptr, "FU-B"};
  // The table starts at type 25, and its null entry keeps the index right for 28, FU-A. Types 0,
  // 30 and 31 get the message below.
  if (type >= 25 && type <= 29 && interleaved[type - 25] != nullptr) {
    return "holds a packet of NAL unit type " + std::to_string(type) + " (" + interleaved[type - 25] +
           ", of interleaved packetization), which is not supported";
  }
  return "has the undefined NAL unit type " + std::to_string(type);
}

}  // namespace

bool reassemble_frame(std::span<const ArrivedPayload> payloads, bool keep_partial,
                      ReassembledFrame* frame, std::string* error) {
  FragmentedNal fragmented(frame, keep_partial, [](const unsigned char* nal) { return (nal[0] & 0x1f) == kNalIdrSlice; });
  for (const ArrivedPayload& arrived : payloads) {
    const std::span<const unsigned char> payload = arrived.payload;
    const unsigned type = payload[0] & 0x1f;
    std::string what;
    if (type >= 1 && type <= 23) {
      // An FU-A unit still open here can get no more fragments, so it is settled before this
      // unit's bytes are appended.
      fragmented.close();
      add_nal(payload, frame);
    } else if (type == kNalStapA) {
      fragmented.close();
      if (!unpack_aggregate(payload, frame, &what)) {
        *error = "record " + std::to_string(arrived.record_index) + " " + what;
        return false;
      }
    } else if (type == kNalFuA && payload.size() >= 3) {
      const unsigned char fu_header = payload[1];
      // The NAL header is not sent as such: its top three bits come from the FU indicator, its
      // type from the FU header. For example 0x7c and 0x85 give 0x60 | 0x05 = 0x65, an IDR slice.
      const unsigned char nal_header = static_cast<unsigned char>((payload[0] & 0xe0) |
                                                                  (fu_header & 0x1f));
      const bool end = (fu_header & 0x40) != 0;
      if ((fu_header & 0x80) != 0) {
        fragmented.start(arrived.extended_sequence, std::span<const unsigned char>(&nal_header, 1),
                         payload.subspan(2));
        if (end) fragmented.finish();
      } else {
        fragmented.add(arrived.extended_sequence, end, payload.subspan(2));
      }
    } else {
      *error = "record " + std::to_string(arrived.record_index) + " " +
               (type == kNalFuA ? std::string("has an FU-A fragment without data")
                                : type_problem(type));
      return false;
    }
  }
  // A unit whose end fragment never came is settled here, so nothing carries over to the next
  // access unit.
  fragmented.close();
  return true;
}

}  // namespace quillon::video
