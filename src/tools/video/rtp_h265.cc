// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/rtp_h265.h"

#include <algorithm>

#include "tools/rtp/rtp_header.h"
#include "tools/video/fragmented_nal.h"

namespace quillon::video {

namespace {
// Turns the NAL units of one access unit into RTP packets and the payloads of one access unit back
// into NAL units. On the sending side, begin_packet opens a packet at the end of bytes_ and a
// matching entry in packets_, the code that fills the payload grows both, and emit_access_unit
// receives the finished set together with the running sequence number. On the receiving side,
// payloads are handled in the order given: whole and aggregated units go straight into the frame,
// while fragments pass through a FragmentedNal that joins them.
constexpr std::size_t kHeaderBytes = rtp::kRtpHeaderBytes;
constexpr std::size_t kNalHeaderBytes = 2;
using Nal = std::span<const unsigned char>;
}  // namespace

// The subtraction is unsigned, so an MTU below the RTP header size would wrap to a huge limit. An
// MTU of 200 leaves 188 payload bytes.
RtpH265Packetizer::RtpH265Packetizer(const PacketizerSettings& settings)
    : settings_(settings), payload_limit_bytes_(settings.mtu_bytes - kHeaderBytes),
      sequence_(settings.first_sequence) {}

// Leaves room for the RTP header and counts it in the size at once. Whoever appends payload must
// add the same number of bytes to packets_.back().second. Offsets are stored, not pointers,
// because bytes_ may move as it grows.
void RtpH265Packetizer::begin_packet() {
  packets_.emplace_back(bytes_.size(), kHeaderBytes);
  bytes_.resize(bytes_.size() + kHeaderBytes);
}

// FU: the payload header is the NAL header with type 49; the FU header holds
// the start and end bits and the NAL unit's type. The NAL header itself is
// not sent; each fragment is as large as fits.
void RtpH265Packetizer::add_fragments(Nal nal) {
  // The mask 0x81 keeps the F bit and the top bit of the layer id, and the six type bits between
  // them are replaced. A first byte of 0x26 (type 19) becomes 0x62.
  const auto first = static_cast<unsigned char>((nal[0] & 0x81) | (kH265Fragmentation << 1));
  const unsigned char type = static_cast<unsigned char>(h265_nal_type(nal));
  // Three bytes go to the payload header and the FU header. With a limit of 188, a 500-byte unit
  // has 498 bytes to send, cut into 185, 185 and 128.
  const std::size_t chunk_bytes = payload_limit_bytes_ - 3;
  std::size_t offset = kNalHeaderBytes;
  while (offset < nal.size()) {
    const std::size_t take = std::min(chunk_bytes, nal.size() - offset);
    unsigned char fu_header = type;
    // Start and end never meet in one packet here: packetize sends only units above the limit this
    // way, and those need at least two fragments.
    if (offset == kNalHeaderBytes) fu_header |= 0x80;
    if (offset + take == nal.size()) fu_header |= 0x40;
    begin_packet();
    bytes_.insert(bytes_.end(), {first, nal[1], fu_header});
    bytes_.insert(bytes_.end(), nal.begin() + static_cast<std::ptrdiff_t>(offset),
                  nal.begin() + static_cast<std::ptrdiff_t>(offset + take));
    packets_.back().second += 3 + take;
    offset += take;
  }
}

// AP: the payload header has F set if any unit's is, the lowest layer id and
// temporal id of its units, and type 48. Only called when two units fit.
std::size_t RtpH265Packetizer::add_aggregate(const std::vector<Nal>& nal_units, std::size_t first) {
  begin_packet();
  // The payload header depends on all units in the packet, so its place is kept as an index and
  // filled in last.
  const std::size_t header_at = bytes_.size();
  bytes_.resize(bytes_.size() + kNalHeaderBytes);
  unsigned forbidden = 0;
  // The largest values of the 6-bit and 3-bit fields, so the first unit's ids replace them in the
  // minimum.
  unsigned layer = 63;
  unsigned temporal = 7;
  std::size_t used = kNalHeaderBytes;
  const std::size_t count =
      append_aggregated(nal_units, first, payload_limit_bytes_, &used, &bytes_, [&](Nal nal) {
        forbidden |= nal[0] & 0x80;
        // The layer id straddles the two header bytes: its top bit is the lowest bit of the first,
        // its other five the upper bits of the second.
        layer = std::min(layer, ((nal[0] & 1u) << 5) | (nal[1] >> 3));
        temporal = std::min(temporal, nal[1] & 7u);
      });
  bytes_[header_at] = static_cast<unsigned char>(forbidden | (kH265Aggregation << 1) | (layer >> 5));
  bytes_[header_at + 1] = static_cast<unsigned char>(((layer & 31) << 3) | temporal);
  packets_.back().second += used;
  return count;
}

void RtpH265Packetizer::packetize(const std::vector<Nal>& nal_units, std::uint32_t rtp_timestamp,
                                  const PacketSink& emit) {
  // Only the buffers start afresh for each access unit; sequence_ runs on from call to call.
  bytes_.clear();
  packets_.clear();
  for (std::size_t i = 0; i < nal_units.size();) {
    const Nal nal = nal_units[i];
    // Counts the payload header, two size fields and both units. With a limit of 188, units of 24
    // and 40 bytes need 70 and fit, while 8 and 500 do not.
    const bool pair_fits =
        i + 1 < nal_units.size() &&
        kNalHeaderBytes + 2 * kAggregatedSizeBytes + nal.size() + nal_units[i + 1].size() <=
            payload_limit_bytes_;
    if (settings_.stap_a && pair_fits) {
      i += add_aggregate(nal_units, i);
    } else if (nal.size() <= payload_limit_bytes_) {
      // The unit's own header serves as the payload header, so it is copied unchanged.
      begin_packet();
      bytes_.insert(bytes_.end(), nal.begin(), nal.end());
      packets_.back().second += nal.size();
      ++i;
    } else {
      add_fragments(nal);
      ++i;
    }
  }
  emit_access_unit(settings_, rtp_timestamp, &bytes_, packets_, &sequence_, emit);
}

namespace {

bool irap(const unsigned char* nal) { return h265_irap((nal[0] >> 1) & 0x3f); }

void add_h265_nal(Nal nal, ReassembledFrame* frame) {
  append_annexb(nal, &frame->annexb);
  // The flag is only ever set, so one such unit is enough to mark the whole frame.
  if (irap(nal.data())) frame->idr = true;
}

// Units are appended as they are read, so on failure the frame still holds those before the broken
// one.
bool unpack_h265_aggregate(Nal payload, ReassembledFrame* frame, std::string* what) {
  std::size_t at = kNalHeaderBytes;
  while (at < payload.size()) {
    if (at + kAggregatedSizeBytes > payload.size()) {
      *what = "has an AP size field cut off at its end";
      return false;
    }
    const std::size_t size = std::size_t{payload[at]} << 8 | payload[at + 1];
    at += kAggregatedSizeBytes;
    // The check above keeps `at` within the payload, so this subtraction cannot wrap.
    if (size < kNalHeaderBytes || size > payload.size() - at) {
      *what = "has an AP NAL unit of " + std::to_string(size) + " bytes where " + std::to_string(payload.size() - at) +
              " remain";
      return false;
    }
    add_h265_nal(payload.subspan(at, size), frame);
    at += size;
  }
  return true;
}

}  // namespace

bool reassemble_h265_frame(std::span<const ArrivedPayload> payloads, bool keep_partial, ReassembledFrame* frame,
                           std::string* error) {
  FragmentedNal fragmented(frame, keep_partial, irap);
  for (const ArrivedPayload& arrived : payloads) {
    const Nal payload = arrived.payload;
    const std::string record = "record " + std::to_string(arrived.record_index) + " ";
    if (payload.size() < kNalHeaderBytes + 1) {
      *error = record + "holds " + std::to_string(payload.size()) + " payload bytes, too few for an H.265 packet";
      return false;
    }
    const unsigned type = h265_nal_type(payload);
    std::string what;
    if (type < kH265Aggregation) {
      // Closed before the append, since a fragmented unit still open comes earlier in the frame
      // than this one.
      fragmented.close();
      add_h265_nal(payload, frame);
    } else if (type == kH265Aggregation) {
      fragmented.close();
      if (!unpack_h265_aggregate(payload, frame, &what)) {
        *error = record + what;
        return false;
      }
    } else if (type == kH265Fragmentation && payload.size() >= 4) {
      const unsigned char fu_header = payload[2];
      // Undoes add_fragments: 0x62 with an FU header of 0x93 gives type 19 and a first byte of
      // 0x26.
      const unsigned char nal_header[2] = {static_cast<unsigned char>((payload[0] & 0x81) | ((fu_header & 0x3f) << 1)),
                                           payload[1]};
      const bool end = (fu_header & 0x40) != 0;
      if ((fu_header & 0x80) != 0) {
        fragmented.start(arrived.extended_sequence, nal_header, payload.subspan(3));
        // A fragment with both bits set is a complete unit, so it is finished at once.
        if (end) fragmented.finish();
      } else {
        fragmented.add(arrived.extended_sequence, end, payload.subspan(3));
      }
    } else {
      *error = record + (type == kH265Fragmentation ? std::string("has an FU fragment without data")
                         : type == kH265Paci    ? std::string("holds a PACI packet (type 50), which is not supported")
                                                : "has the undefined H.265 payload type " + std::to_string(type));
      return false;
    }
  }
  // Settles a unit whose last fragments never came.
  fragmented.close();
  return true;
}

}  // namespace quillon::video
