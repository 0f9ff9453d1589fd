// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/rtp_h264_packetizer.h"

#include <algorithm>

#include "tools/rtp/rtp_header.h"

namespace quillon::video {

namespace {
constexpr std::size_t kHeaderBytes = rtp::kRtpHeaderBytes;
}  // namespace

RtpH264Packetizer::RtpH264Packetizer(const PacketizerSettings& settings)
    : settings_(settings),
      payload_limit_bytes_(settings.mtu_bytes - kHeaderBytes),
      sequence_(settings.first_sequence) {}

// Opens a packet whose header is written at the end, once the marker is known.
void RtpH264Packetizer::begin_packet() {
  packets_.emplace_back(bytes_.size(), kHeaderBytes);
  bytes_.resize(bytes_.size() + kHeaderBytes);
}

void RtpH264Packetizer::add_single(NalUnit nal) {
  begin_packet();
  bytes_.insert(bytes_.end(), nal.begin(), nal.end());
  packets_.back().second += nal.size();
}

// FU-A: the FU indicator keeps the NAL header's F and NRI bits with type 28;
// the FU header holds the start and end bits and the original type. The NAL
// header byte itself is not sent; each fragment is as large as fits.
void RtpH264Packetizer::add_fragments(NalUnit nal) {
  const unsigned char indicator = static_cast<unsigned char>((nal[0] & 0xe0) | kNalFuA);
  const unsigned char type = static_cast<unsigned char>(nal[0] & 0x1f);
  const std::size_t chunk_bytes = payload_limit_bytes_ - 2;
  std::size_t offset = 1;
  while (offset < nal.size()) {
    const std::size_t take = std::min(chunk_bytes, nal.size() - offset);
    unsigned char header = type;
    if (offset == 1) header |= 0x80;
    if (offset + take == nal.size()) header |= 0x40;
    begin_packet();
    bytes_.push_back(indicator);
    bytes_.push_back(header);
    bytes_.insert(bytes_.end(), nal.begin() + static_cast<std::ptrdiff_t>(offset),
                  nal.begin() + static_cast<std::ptrdiff_t>(offset + take));
    packets_.back().second += 2 + take;
    offset += take;
  }
}

// Aggregates NAL units from `first` on into one STAP-A while they fit; returns
// how many it took. Only called when at least two fit.
std::size_t RtpH264Packetizer::add_aggregate(const std::vector<NalUnit>& nal_units,
                                             std::size_t first) {
  begin_packet();
  const std::size_t header_at = bytes_.size();
  bytes_.push_back(0);
  unsigned char forbidden = 0;
  unsigned char nri = 0;
  std::size_t used = 1;
  const std::size_t count =
      append_aggregated(nal_units, first, payload_limit_bytes_, &used, &bytes_, [&](NalUnit nal) {
        forbidden |= nal[0] & 0x80;
        nri = std::max<unsigned char>(nri, nal[0] & 0x60);
      });
  bytes_[header_at] = static_cast<unsigned char>(forbidden | nri | kNalStapA);
  packets_.back().second += used;
  return count;
}

void RtpH264Packetizer::packetize(const AccessUnit& unit, std::uint32_t rtp_timestamp,
                                  const PacketSink& emit) {
  bytes_.clear();
  packets_.clear();
  const std::vector<NalUnit>& nal_units = unit.nal_units;
  for (std::size_t i = 0; i < nal_units.size();) {
    const NalUnit nal = nal_units[i];
    const bool pair_fits =
        i + 1 < nal_units.size() &&
        1 + 2 * kAggregatedSizeBytes + nal.size() + nal_units[i + 1].size() <= payload_limit_bytes_;
    if (settings_.stap_a && pair_fits) {
      i += add_aggregate(nal_units, i);
    } else if (nal.size() <= payload_limit_bytes_) {
      add_single(nal);
      ++i;
    } else {
      add_fragments(nal);
      ++i;
    }
  }
  emit_access_unit(settings_, rtp_timestamp, &bytes_, packets_, &sequence_, emit);
}

void emit_access_unit(const PacketizerSettings& settings, std::uint32_t rtp_timestamp,
                      std::vector<unsigned char>* bytes,
                      const std::vector<std::pair<std::size_t, std::size_t>>& packets,
                      std::uint16_t* sequence, const PacketSink& emit) {
  rtp::RtpHeader header;
  header.payload_type = settings.payload_type;
  header.rtp_timestamp = rtp_timestamp;
  header.ssrc = settings.ssrc;
  for (std::size_t p = 0; p < packets.size(); ++p) {
    header.sequence = (*sequence)++;
    header.marker = p + 1 == packets.size();
    unsigned char* packet = bytes->data() + packets[p].first;
    rtp::write_rtp_header(header, packet);
    emit({packet, packets[p].second});
  }
}

}  // namespace quillon::video
