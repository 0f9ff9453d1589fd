// SPDX-License-Identifier: GPL-3.0-or-later
// The H.265 payload format (RFC 7798) both ways: the packets each kind of NAL
// unit becomes, what comes back when fragments go missing, payloads that
// break the format, and the same FU fragments and packet count as
// libavformat's RTP muxer makes of a clip from libx265.
#include "tools/video/rtp_h265.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "support/video/video_fixtures.h"
#include "tools/rtp/rtp_header.h"

namespace quillon::video {
namespace {

using Nal = std::span<const unsigned char>;
using Packets = std::vector<std::vector<unsigned char>>;

// A NAL unit of `type` (layer 0, temporal id 1) and `size` bytes.
std::vector<unsigned char> h265_nal(unsigned type, std::size_t size) {
  std::vector<unsigned char> nal(size, static_cast<unsigned char>(0x40 + type));
  nal[0] = static_cast<unsigned char>(type << 1);
  nal[1] = 0x01;
  return nal;
}

Packets packetize(const std::vector<std::vector<unsigned char>>& units, std::size_t mtu, bool aggregate) {
  PacketizerSettings settings;
  settings.mtu_bytes = mtu;
  settings.stap_a = aggregate;
  RtpH265Packetizer packetizer(settings);
  std::vector<Nal> nal_units(units.begin(), units.end());
  Packets packets;
  packetizer.packetize(nal_units, 9000, [&](Nal packet) { packets.emplace_back(packet.begin(), packet.end()); });
  return packets;
}

// "type:size" of each packet's payload, FU ones with their start and end bits.
std::string describe(const Packets& packets) {
  std::string text;
  for (const auto& packet : packets) {
    const Nal payload(packet.data() + rtp::kRtpHeaderBytes, packet.size() - rtp::kRtpHeaderBytes);
    text += (text.empty() ? "" : " ") + std::to_string(h265_nal_type(payload));
    if (h265_nal_type(payload) == kH265Fragmentation) {
      text += std::string("/") + std::to_string(payload[2] & 0x3f) + (payload[2] & 0x80 ? "s" : "") +
              (payload[2] & 0x40 ? "e" : "");
    }
    text += ":" + std::to_string(payload.size()) + ((packet[1] & 0x80) ? "m" : "");
  }
  return text;
}

ReassembledFrame reassemble(const Packets& packets, const std::vector<std::size_t>& kept, bool keep_partial,
                            std::string* error) {
  std::vector<ArrivedPayload> payloads;
  for (std::size_t k : kept) {
    const auto& packet = packets[k];
    payloads.push_back({static_cast<std::int64_t>(k), k, Nal(packet.data() + 12, packet.size() - 12)});
  }
  ReassembledFrame frame;
  EXPECT_TRUE(reassemble_h265_frame(payloads, keep_partial, &frame, error)) << *error;
  return frame;
}

TEST(RtpH265Test, PacketsOfEachKindAndBackAgain) {
  const std::vector<std::vector<unsigned char>> units = {h265_nal(32, 24), h265_nal(33, 40), h265_nal(34, 8),
                                                         h265_nal(19, 500)};
  // Alone: one packet per NAL unit, the IDR slice's 498 bytes after its
  // header in FU fragments of at most 200 - 12 - 3, the marker on the last.
  const Packets single = packetize(units, 200, false);
  EXPECT_EQ(describe(single), "32:24 33:40 34:8 49/19s:188 49/19:188 49/19e:131m");
  // Aggregated: the parameter sets in one AP (2 + 3 x 2 + 72 bytes).
  const Packets aggregated = packetize(units, 200, true);
  EXPECT_EQ(describe(aggregated), "48:80 49/19s:188 49/19:188 49/19e:131m");
  std::vector<unsigned char> whole;
  for (const auto& nal : units) append_annexb(nal, &whole);
  std::string error;
  for (const Packets* packets : {&single, &aggregated}) {
    std::vector<std::size_t> all(packets->size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    const ReassembledFrame frame = reassemble(*packets, all, false, &error);
    EXPECT_TRUE(frame.annexb == whole);
    EXPECT_TRUE(frame.idr);
  }
  // The middle fragment lost: the IDR slice is dropped, or kept up to the hole.
  ReassembledFrame holed = reassemble(aggregated, {0, 1, 3}, false, &error);
  EXPECT_EQ(holed.nal_units_dropped, 1);
  EXPECT_FALSE(holed.idr);
  EXPECT_EQ(holed.annexb.size(), 3 * 4 + 72u);
  ReassembledFrame partial = reassemble(aggregated, {0, 1, 3}, true, &error);
  EXPECT_EQ(partial.annexb.size(), 3 * 4 + 72u + 4 + 2 + 185);
  EXPECT_TRUE(partial.idr);
}

TEST(RtpH265Test, BrokenPayloadsAreErrors) {
  struct Case {
    std::vector<unsigned char> payload;
    const char* error;
  };
  const Case cases[] = {
      {{0x02, 0x01}, "record 0 holds 2 payload bytes, too few for an H.265 packet"},
      {{0x60, 0x01, 0x00}, "record 0 has an AP size field cut off at its end"},
      {{0x60, 0x01, 0x00, 0x09, 0x26, 0x01}, "record 0 has an AP NAL unit of 9 bytes where 2 remain"},
      {{0x62, 0x01, 0x93}, "record 0 has an FU fragment without data"},
      {{0x64, 0x01, 0x00, 0x00}, "record 0 holds a PACI packet (type 50), which is not supported"},
      {{0x7e, 0x01, 0x00}, "record 0 has the undefined H.265 payload type 63"},
  };
  for (const Case& c : cases) {
    const ArrivedPayload payload{0, 0, c.payload};
    ReassembledFrame frame;
    std::string error;
    EXPECT_FALSE(reassemble_h265_frame({&payload, 1}, false, &frame, &error));
    EXPECT_EQ(error, c.error);
  }
}

// The NAL units of an Annex B stream and the access units they form (a new
// one at each first slice segment, VPS, SPS, PPS, AUD or prefix SEI after a slice).
std::vector<std::vector<Nal>> h265_access_units(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data());
  std::vector<Nal> nal_units;
  std::size_t start = std::string::npos;
  for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && bytes[end - 1] == 0) --end;
        nal_units.emplace_back(bytes + start, end - start);
      }
      start = i + 3;
    }
  }
  if (start != std::string::npos) nal_units.emplace_back(bytes + start, stream.size() - start);
  std::vector<std::vector<Nal>> units;
  bool slice = false;
  for (const Nal& nal : nal_units) {
    const unsigned type = h265_nal_type(nal);
    const bool vcl = type < 32;
    const bool first_slice = vcl && (nal[2] & 0x80) != 0;
    const bool prefix = (type >= 32 && type <= 35) || type == 39;
    if (units.empty() || (slice && (first_slice || prefix))) {
      units.emplace_back();
      slice = false;
    }
    units.back().push_back(nal);
    slice = slice || vcl;
  }
  return units;
}

Packets libavformat_packets(const std::vector<std::vector<Nal>>& units, int mtu) {
  std::vector<std::vector<unsigned char>> annexb_units;
  for (const auto& unit : units) {
    annexb_units.emplace_back();
    for (const Nal& nal : unit) append_annexb(nal, &annexb_units.back());
  }
  return testing::libavformat_rtp_packets(annexb_units, AV_CODEC_ID_HEVC, mtu);
}

// The FU packets only, as describe() gives them, markers left out.
std::string fragments(const Packets& packets) {
  Packets only;
  for (const auto& packet : packets) {
    if (h265_nal_type(Nal(packet.data() + 12, 2)) == kH265Fragmentation) {
      only.push_back(packet);
      only.back()[1] &= 0x7f;
    }
  }
  return describe(only);
}

TEST(RtpH265Test, TheMuxerCutsAndCountsLikeThePacketizer) {
  if (testing::find_ffmpeg().empty()) GTEST_SKIP() << "the ffmpeg program is missing";
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::run_ffmpeg(dir, {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15:duration=1", "-c:v",
                                        "libx265", "-x265-params", "log-level=none:pools=1:frame-threads=1", "-f",
                                        "hevc", "clip.265"}));
  const std::string clip = *dir.read("clip.265");
  const std::vector<std::vector<Nal>> units = h265_access_units(clip);
  ASSERT_EQ(units.size(), 15u);
  for (bool aggregate : {false, true}) {
    Packets ours;
    PacketizerSettings settings;
    settings.mtu_bytes = 300;
    settings.stap_a = aggregate;
    RtpH265Packetizer packetizer(settings);
    for (const auto& unit : units) {
      packetizer.packetize(unit, 0, [&](Nal packet) { ours.emplace_back(packet.begin(), packet.end()); });
    }
    const Packets theirs = libavformat_packets(units, 300);
    EXPECT_NE(fragments(ours), "");
    EXPECT_EQ(fragments(ours), fragments(theirs)) << "aggregate " << aggregate;
    if (aggregate) {
      EXPECT_EQ(ours.size(), theirs.size());
    }
  }
}

}  // namespace
}  // namespace quillon::video
