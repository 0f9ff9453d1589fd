// SPDX-License-Identifier: GPL-3.0-or-later
// The packetizer and the depacketizer together: the packets each kind of NAL
// unit becomes, and what comes back when packets go missing, arrive twice,
// out of order or late.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "quillon/rtp_stream_file.h"
#include "tools/video/h264_depacketizer.h"
#include "tools/video/rtp_h264_packetizer.h"

namespace quillon::video {
namespace {

// NAL units owned by the test: a header byte (NRI 3) and `size` - 1 bytes.
struct Clip {
  std::vector<std::vector<unsigned char>> nal_storage;
  std::vector<AccessUnit> units;

};

// Builds the clip's units with their NAL unit counts, then the packets.
struct Fixture {
  Clip clip;
  RtpPacketStream sent;

  // `layout` has one list per access unit, with a pair of NAL unit type and size for each NAL
  // unit. The size includes the header byte.
  explicit Fixture(std::vector<std::vector<std::pair<unsigned, std::size_t>>> layout,
                   PacketizerSettings settings = {}) {
    std::size_t total = 0;
    for (const auto& unit : layout) total += unit.size();
    // Room for all NAL units is taken at once, so that nal_storage does not reallocate while the
    // units are filled from it.
    clip.nal_storage.reserve(total);
    for (const auto& unit : layout) {
      clip.units.emplace_back();
      for (const auto& [type, size] : unit) {
        // Filled with the NAL unit's number in the clip, counted from 1. Units thus differ in
        // content, and the small layouts here hold no zero bytes that frames_text could take for a
        // start code.
        std::vector<unsigned char> nal(size, static_cast<unsigned char>(clip.nal_storage.size() + 1));
        nal[0] = static_cast<unsigned char>(0x60 | type);
        clip.nal_storage.push_back(std::move(nal));
        clip.units.back().nal_units.push_back(clip.nal_storage.back());
      }
    }
    // Set over whatever the caller passed, so two fixtures always share an SSRC and differ only in
    // their packets' bytes.
    settings.ssrc = 0x1234;
    RtpH264Packetizer packetizer(settings);
    sent.path = "sent.rtp";
    for (std::size_t u = 0; u < clip.units.size(); ++u) {
      // Unit u gets RTP timestamp 3000 * u and is recorded as sent at 100 * u ms; the deadline
      // test counts on these times.
      packetizer.packetize(clip.units[u], static_cast<std::uint32_t>(3000 * u),
                           [&](std::span<const unsigned char> packet) {
                             append_rtp_record(packet, static_cast<std::int32_t>(100 * u), &sent);
                           });
    }
    std::string error;
    EXPECT_TRUE(parse_rtp_records(false, &sent, &error)) << error;
  }

  // The received stream: sent packets by index in the order given, each
  // delivered `delay_ms` after it was sent.
  RtpPacketStream received(const std::vector<std::size_t>& order, std::int32_t delay_ms = 10) const {
    RtpPacketStream stream;
    stream.path = "received.rtp";
    for (std::size_t k : order) {
      append_rtp_record(sent.packets[k].packet, sent.packets[k].record_ms + delay_ms, &stream);
    }
    std::string error;
    EXPECT_TRUE(parse_rtp_records(true, &stream, &error)) << error;
    return stream;
  }

  // Lists the indexes into sent.packets, not sequence numbers, in sending order: of six packets,
  // all_but({2}) gives 0 1 3 4 5.
  std::vector<std::size_t> all_but(std::set<std::size_t> dropped) const {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < sent.packets.size(); ++k) {
      if (!dropped.count(k)) order.push_back(k);
    }
    return order;
  }
};

// The frames as "type:size type:size|..." from their Annex B bytes.
std::string frames_text(const Depacketized& result) {
  std::string text;
  for (const VideoFrame& frame : result.frames) {
    // The bar goes before each frame but the first, even when a frame is empty, so a lost frame
    // shows as nothing between bars: "5:50||1:40".
    if (&frame != &result.frames.front()) text += "|";
    std::size_t at = 0;
    std::string units;
    while (at < frame.annexb.size()) {
      // The search starts behind this unit's own 4-byte start code, or it would find that one
      // again.
      std::size_t next = at + 4;
      while (next + 4 <= frame.annexb.size() &&
             std::memcmp(&frame.annexb[next], "\0\0\0\1", 4) != 0) {
        ++next;
      }
      // No further start code: the scan stops 3 bytes short of the end, and those bytes still
      // belong to the last unit. In a frame of 54 bytes it stops at 51 and is moved to 54, which
      // gives a size of 50.
      if (next + 4 > frame.annexb.size()) next = frame.annexb.size();
      units += (units.empty() ? "" : " ") + std::to_string(frame.annexb[at + 4] & 0x1f) + ":" +
               std::to_string(next - at - 4);
      at = next;
    }
    text += units;
  }
  return text;
}

// Packet payload kinds and marker bits, "single FU-A(S) FU-A FU-A(E) STAP-A ...", "M" for a marker.
std::string packets_text(const RtpPacketStream& stream) {
  std::string text;
  for (const RtpPacket& packet : stream.packets) {
    const unsigned type = packet.payload[0] & 0x1f;
    std::string kind = type == kNalFuA     ? "FU"
                       : type == kNalStapA ? "STAP"
                                           : "NAL";
    // The second payload byte of an FU-A packet holds the start bit (0x80) and the end bit (0x40).
    if (type == kNalFuA) {
      if (packet.payload[1] & 0x80) kind += "s";
      if (packet.payload[1] & 0x40) kind += "e";
    }
    // Kind, sequence number and payload size: "FUe:2:4M" is a last fragment with sequence number
    // 2, 4 payload bytes and the marker.
    kind += ":" + std::to_string(packet.header.sequence) + ":" + std::to_string(packet.payload.size());
    if (packet.header.marker) kind += "M";
    text += (text.empty() ? "" : " ") + kind;
  }
  return text;
}

// An 88-byte unit just fits a packet; one of 89 bytes does not. A fragment spends 2 bytes on FU
// indicator and header, which leaves 86 for data, and the NAL header byte is not sent. So 89 bytes
// become 86 + 2, with payloads of 88 and 4, and 250 become 86 + 86 + 77, with payloads of 88, 88
// and 79.
TEST(RtpH264Test, PacketsOfEachKindOfNalUnit) {
  PacketizerSettings settings;
  settings.mtu_bytes = 100;  // 88 payload bytes
  settings.first_sequence = 65534;
  const Fixture plain({{{7, 10}, {8, 4}, {5, 88}, {5, 89}}, {{1, 250}}}, settings);
  EXPECT_EQ(packets_text(plain.sent),
            "NAL:65534:10 NAL:65535:4 NAL:0:88 FUs:1:88 FUe:2:4M FUs:3:88 FU:4:88 FUe:5:79M");
  // The indicator keeps NRI 3 from the NAL header and takes type 28; the original type 5 moves to
  // the FU header, next to the start bit.
  EXPECT_EQ(plain.sent.packets[3].payload[0], 0x60 | kNalFuA);
  EXPECT_EQ(plain.sent.packets[3].payload[1], 0x80 | kNalIdrSlice);
  EXPECT_EQ(plain.sent.packets[5].extended_sequence, 65539);  // past the wrap

  settings.stap_a = true;
  const Fixture aggregated({{{7, 10}, {8, 4}, {6, 60}, {5, 30}, {5, 89}}}, settings);
  // 1 + (2 + 10) + (2 + 4) + (2 + 60) = 81 fits; the 30-byte slice would not.
  EXPECT_EQ(packets_text(aggregated.sent), "STAP:65534:81 NAL:65535:30 FUs:0:88 FUe:1:4M");
  std::string error;
  Depacketized back;
  // The same stream serves as sent and received, so nothing is lost and both the aggregate and the
  // fragments must come back as the original units.
  ASSERT_TRUE(depacketize(aggregated.sent, &aggregated.sent, {}, &back, &error)) << error;
  EXPECT_EQ(frames_text(back), "7:10 8:4 6:60 5:30 5:89");
}

TEST(RtpH264Test, WhatArrivesOfEachLossPattern) {
  PacketizerSettings settings;
  settings.mtu_bytes = 100;
  // Packets: 0 a slice; 1, 2, 3 the fragments of a 250-byte slice; 4 a slice; 5 the next frame.
  const Fixture f({{{5, 50}, {5, 250}, {5, 30}}, {{1, 40}}}, settings);
  struct Case {
    const char* name;
    std::vector<std::size_t> order;
    bool keep_partial;
    const char* frames;
    // The clip has two frames, and each is complete, damaged or lost, so the last three add up to
    // 2 in every row.
    std::int64_t lost, duplicates, dropped, complete, damaged, frames_lost;
  };
  // The 250-byte slice travels as 86, 86 and 77 bytes plus its header byte. A kept part ends at
  // the first gap: without the middle fragment 1 + 86 = 87 bytes remain, without the last 1 + 172
  // = 173. Without the first nothing is kept, even with keep_partial. A NAL unit counts as dropped
  // only if some of it arrived, so losing packet 5 or everything drops none.
  const Case cases[] = {
      {"everything", f.all_but({}), false, "5:50 5:250 5:30|1:40", 0, 0, 0, 2, 0, 0},
      {"middle fragment", f.all_but({2}), false, "5:50 5:30|1:40", 1, 0, 1, 1, 1, 0},
      {"middle fragment, kept", f.all_but({2}), true, "5:50 5:87 5:30|1:40", 1, 0, 0, 1, 1, 0},
      {"first fragment", f.all_but({1}), true, "5:50 5:30|1:40", 1, 0, 1, 1, 1, 0},
      {"last fragment, kept", f.all_but({3}), true, "5:50 5:173 5:30|1:40", 1, 0, 0, 1, 1, 0},
      {"two fragments", f.all_but({1, 3}), false, "5:50 5:30|1:40", 2, 0, 1, 1, 1, 0},
      {"whole frame", f.all_but({5}), false, "5:50 5:250 5:30|", 1, 0, 0, 1, 0, 1},
      {"twice and out of order", {0, 2, 1, 1, 3, 5, 4, 2}, false, "5:50 5:250 5:30|1:40", 0, 2, 0, 2, 0, 0},
      {"nothing", {}, false, "|", 6, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    const RtpPacketStream received = f.received(c.order);
    DepacketizeOptions options;
    options.keep_partial = c.keep_partial;
    Depacketized result;
    std::string error;
    ASSERT_TRUE(depacketize(received, &f.sent, options, &result, &error)) << c.name << ": " << error;
    EXPECT_EQ(frames_text(result), c.frames) << c.name;
    EXPECT_EQ(result.counts.packets_lost, c.lost) << c.name;
    EXPECT_EQ(result.counts.packets_duplicate, c.duplicates) << c.name;
    EXPECT_EQ(result.counts.nal_units_dropped, c.dropped) << c.name;
    EXPECT_EQ(result.counts.frames_complete, c.complete) << c.name;
    EXPECT_EQ(result.counts.frames_damaged, c.damaged) << c.name;
    EXPECT_EQ(result.counts.frames_lost, c.frames_lost) << c.name;
    // Without the sent stream the same packets give the same frames, less the lost ones.
    Depacketized alone;
    // Packets lost and frames lost are left out of this comparison, since they are counted against
    // the sent stream.
    ASSERT_TRUE(depacketize(received, nullptr, options, &alone, &error)) << c.name << ": " << error;
    EXPECT_EQ(alone.counts.nal_units_dropped, c.dropped) << c.name;
    EXPECT_EQ(alone.counts.packets_duplicate, c.duplicates) << c.name;
  }
}

// The three frames are sent at 0, 100 and 200 ms and arrive 120 ms later, within the deadline of
// 200 ms. Only the second is then moved past it.
TEST(RtpH264Test, PacketsPastTheDeadlineAreLate) {
  const Fixture f({{{5, 50}}, {{1, 40}}, {{1, 40}}});
  RtpPacketStream received = f.received({0, 1, 2}, 120);
  // Overwrites the time field, 4 bytes into the record. The packet was sent at 100 ms, so 400 ms
  // makes it 300 ms late. The records must be parsed again below for the change to reach
  // `packets`.
  encode_le32(100 + 300, &received.bytes[received.packets[1].record_offset + 4]);  // 300 ms late
  std::string error;
  ASSERT_TRUE(parse_rtp_records(true, &received, &error));
  DepacketizeOptions options;
  options.deadline_ms = 200;
  Depacketized result;
  ASSERT_TRUE(depacketize(received, &f.sent, options, &result, &error)) << error;
  EXPECT_EQ(frames_text(result), "5:50||1:40");
  // A late packet counts neither as received nor as lost.
  EXPECT_EQ(result.counts.packets_received, 2);
  EXPECT_EQ(result.counts.packets_late, 1);
  EXPECT_EQ(result.counts.packets_lost, 0);
  // The one frame that missed its deadline counts both as late and as lost.
  EXPECT_EQ(result.counts.frames_late, 1);
  EXPECT_EQ(result.counts.frames_lost, 1);
}

TEST(RtpH264Test, PacketsFromElsewhereAreErrors) {
  const Fixture f({{{5, 50}}, {{1, 40}}});
  // Same SSRC and sequence numbers as `f`, but the second slice is one byte longer. Record 0
  // therefore matches and record 1 is the first to differ.
  const Fixture other({{{5, 50}}, {{1, 41}}});
  std::string error;
  Depacketized result;
  RtpPacketStream changed = other.received({0, 1});
  changed.path = "received.rtp";
  EXPECT_FALSE(depacketize(changed, &f.sent, {}, &result, &error));
  EXPECT_EQ(error, "received.rtp: record 1 (sequence number 1) is not a packet of the sent stream sent.rtp"
                   " (its bytes differ from those of the sent packet with its sequence number)");

  RtpPacketStream foreign = f.received({0, 1});
  for (const RtpPacket& packet : std::vector<RtpPacket>(foreign.packets)) {
    // The packet starts 8 bytes into its record, and the SSRC 8 bytes into the RTP header. Every
    // packet gets the same change, so the stream agrees with itself and differs only from the sent
    // one.
    foreign.bytes[packet.record_offset + 8 + 8] ^= 1;  // the SSRC
  }
  ASSERT_TRUE(parse_rtp_records(true, &foreign, &error));
  EXPECT_FALSE(depacketize(foreign, &f.sent, {}, &result, &error));
  EXPECT_EQ(error, "received.rtp belongs to another RTP stream than sent.rtp (its SSRC differs)");
}

TEST(RtpH264Test, BrokenPayloadsAreErrors) {
  struct Case {
    std::vector<unsigned char> payload;
    const char* error;
  };
  // The low five bits of the first byte give the type: 0x78 is 24 (STAP-A), 0x7a is 26, 0x60 is 0
  // and 0x7c is 28 (FU-A). The first case has one byte of a 2-byte size field, the second
  // announces 5 bytes but holds 0x65 0x88 only, and the last has both FU bytes with nothing behind
  // them.
  const Case cases[] = {
      {{0x78, 0x00}, "received.rtp: record 0 has a STAP-A size field cut off at its end"},
      {{0x78, 0x00, 0x05, 0x65, 0x88}, "received.rtp: record 0 has a STAP-A NAL unit of 5 bytes where 2 remain"},
      {{0x7a, 0x00, 0x01}, "received.rtp: record 0 holds a packet of NAL unit type 26 (MTAP16, of interleaved packetization), which is not supported"},
      {{0x60}, "received.rtp: record 0 has the undefined NAL unit type 0"},
      {{0x7c, 0x85}, "received.rtp: record 0 has an FU-A fragment without data"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> packet(12, 0);
    // Version 2 with no padding, extension or CSRCs, so the header is exactly 12 bytes and parsing
    // succeeds; the error has to come from depacketize.
    packet[0] = 0x80;
    packet.insert(packet.end(), c.payload.begin(), c.payload.end());
    RtpPacketStream stream;
    stream.path = "received.rtp";
    append_rtp_record(packet, 0, &stream);
    std::string error;
    ASSERT_TRUE(parse_rtp_records(true, &stream, &error)) << error;
    Depacketized result;
    EXPECT_FALSE(depacketize(stream, nullptr, {}, &result, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(RtpH264Test, PayloadSkipsCsrcsExtensionAndPadding) {
  // V=2 P=1 X=1 CC=1, a CSRC, an extension of one word, payload 0x41 0x9a, two padding bytes.
  const std::vector<unsigned char> packet = {0xb1, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                             9, 9, 9, 9, 0xbe, 0xde, 0, 1, 7, 7, 7, 7,
                                             0x41, 0x9a, 0, 2};
  RtpPacket parsed;
  std::string error;
  ASSERT_TRUE(parse_rtp_packet(packet, &parsed, &error)) << error;
  // 12 header bytes, 4 of CSRC, 4 of extension header and 4 of extension data put the payload at
  // byte 24. Of the 28 bytes the last 2 are padding, as the final byte says, which leaves two.
  EXPECT_EQ(std::vector<unsigned char>(parsed.payload.begin(), parsed.payload.end()),
            (std::vector<unsigned char>{0x41, 0x9a}));
  std::vector<unsigned char> all_padding = packet;
  // A padding count of 4 takes up everything behind the extension, so no payload remains.
  all_padding.back() = 4;
  EXPECT_FALSE(parse_rtp_packet(all_padding, &parsed, &error));
  EXPECT_EQ(error, "has no payload behind its header, CSRCs, extension and padding");
  // Twelve zero bytes are long enough for a header, but their version field is 0.
  EXPECT_FALSE(parse_rtp_packet(std::vector<unsigned char>(12, 0), &parsed, &error));
  EXPECT_EQ(error, "is not an RTP version 2 packet");
}

}  // namespace
}  // namespace quillon::video
