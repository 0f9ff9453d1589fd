// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/synth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rtp/rtp_records.h"
#include "tools/rtp/rtp_header.h"

namespace quillon::stream {
namespace {

// Runs the generator with given options and checks the resulting stream by parsing its packets
// back. This helper first requires the options to pass the check, as synthesize demands, then
// collects every record in order; header_of and fingerprint then look at the result. The tests
// cover the layout of video frames, the fixed rhythm of audio, the tie between seed and bytes, and
// the refusal of bad options.
std::vector<RtpRecord> make(const SynthOptions& options) {
  EXPECT_EQ(check_synth_options(options), "");
  std::vector<RtpRecord> records;
  std::string error;
  EXPECT_TRUE(synthesize(
      options,
      [&](const RtpRecord& record, std::string*) {
        // The record passed to the sink lives only for the duration of the call and owns its
        // buffer, so it has to be copied to be kept.
        records.push_back(rtp::testing::copy_record(record, record.timestamp_ms));
        return true;
      },
      &error));
  return records;
}

rtp::RtpHeader header_of(const RtpRecord& record) {
  rtp::RtpHeader header;
  EXPECT_TRUE(
      rtp::parse_rtp_header(record.data.get(), static_cast<std::size_t>(record.size), &header));
  return header;
}

// FNV-1a over every record's timestamp and bytes.
std::uint64_t fingerprint(const std::vector<RtpRecord>& records) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (const RtpRecord& record : records) {
    // Taking the bytes by shifting, lowest first, gives the same hash whatever the machine's byte
    // order.
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(record.timestamp_ms >> shift));
    for (std::int32_t i = 0; i < record.size; ++i) mix(record.data[static_cast<std::size_t>(i)]);
  }
  return hash;
}

TEST(StreamToolSynthTest, VideoFramesAreSplitAtTheMtuWithMarkerOnTheLast) {
  SynthOptions options;
  options.seconds = 4;
  options.fps = 10;
  options.kbps = 400;
  options.gop = 5;
  options.mtu_bytes = 500;
  const std::vector<RtpRecord> records = make(options);
  ASSERT_FALSE(records.empty());
  const rtp::RtpHeader first = header_of(records.front());
  std::uint64_t total_bytes = 0;
  int frames = 0;
  std::int32_t largest_intra = 0;
  std::int32_t largest_other = 0;
  std::int32_t frame_bytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const rtp::RtpHeader header = header_of(records[i]);
    EXPECT_LE(records[i].size, 500);
    EXPECT_EQ(header.ssrc, first.ssrc);
    EXPECT_EQ(header.payload_type, 96u);
    // The start is random, so the sum may pass 65535; the cast wraps it just as the generator's
    // counter wraps.
    EXPECT_EQ(header.sequence, static_cast<std::uint16_t>(first.sequence + i));
    // Every packet of frame n carries time n * 100 ms and RTP time n * 9000.
    EXPECT_EQ(records[i].timestamp_ms, 100 * frames);
    // Unsigned subtraction gives the right distance even if the timestamp wraps after its random
    // start. 90000 Hz at 10 fps is 9000 ticks per frame.
    EXPECT_EQ(header.rtp_timestamp - first.rtp_timestamp, 9000u * static_cast<unsigned>(frames));
    total_bytes += static_cast<std::uint64_t>(records[i].size);
    frame_bytes += records[i].size;
    // A frame has no explicit end except the marker under test, so the end is found independently,
    // from the change of time in the next record or the end of the stream.
    const bool last_of_frame =
        i + 1 == records.size() || records[i + 1].timestamp_ms != records[i].timestamp_ms;
    EXPECT_EQ(header.marker, last_of_frame) << i;
    if (last_of_frame) {
      std::int32_t& largest = frames % 5 == 0 ? largest_intra : largest_other;
      if (frame_bytes > largest) largest = frame_bytes;
      frame_bytes = 0;
      // Raised only after a frame's last packet, so within the loop it is the index of the current
      // frame.
      ++frames;
    }
  }
  EXPECT_EQ(frames, 40);
  // 400 kbit/s for 4 s is 200000 bytes; sizes vary by at most 20 %.
  EXPECT_NEAR(static_cast<double>(total_bytes), 200000.0, 20000.0);
  // Holds for any jitter. The mean frame is 5000 bytes, which makes the others 3125 and the
  // I-frame 12500; the smallest I-frame, 10000, is still more than twice the largest other, 3750.
  EXPECT_GT(largest_intra, 2 * largest_other);
}

TEST(StreamToolSynthTest, AudioPacketsHaveFixedSizeAndSpacing) {
  SynthOptions options;
  options.profile = SynthProfile::kAudio;
  options.seconds = 1;
  options.ptime_ms = 20;
  options.kbps = 12.2;  // 30.5 bytes per 20 ms, rounded up to 31
  options.ssrc = 0xabcdef01;
  const std::vector<RtpRecord> records = make(options);
  // One second holds 50 intervals of 20 ms.
  ASSERT_EQ(records.size(), 50u);
  const rtp::RtpHeader first = header_of(records.front());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const rtp::RtpHeader header = header_of(records[i]);
    // 31 payload bytes plus the 12-byte header.
    EXPECT_EQ(records[i].size, 43);
    EXPECT_EQ(records[i].timestamp_ms, static_cast<std::int32_t>(20 * i));
    EXPECT_EQ(header.rtp_timestamp - first.rtp_timestamp, 160u * i);  // 8 kHz clock
    EXPECT_EQ(header.ssrc, 0xabcdef01u);
    EXPECT_EQ(header.payload_type, 97u);
    EXPECT_EQ(header.marker, i == 0);
  }
}

TEST(StreamToolSynthTest, TheSeedAloneDecidesEveryByte) {
  SynthOptions options;
  options.seconds = 2;
  // Two separate runs must agree, which shows that no state is carried over from one call to the
  // next.
  EXPECT_EQ(fingerprint(make(options)), fingerprint(make(options)));
  SynthOptions other = options;
  other.seed = 2;
  EXPECT_NE(fingerprint(make(options)), fingerprint(make(other)));
  // Pinned value: a change here means the same seed no longer gives the same
  // file as before, on this machine or any other.
  EXPECT_EQ(fingerprint(make(options)), 12918685373200583417ull);
}

TEST(StreamToolSynthTest, RejectsOptionsOutOfRange) {
  struct Case {
    const char* name;
    void (*change)(SynthOptions&);
    const char* expected;
  } cases[] = {
      {"no time", [](SynthOptions& o) { o.seconds = 0; }, "--seconds"},
      {"no rate", [](SynthOptions& o) { o.kbps = 0; }, "--kbps"},
      {"mtu holds no payload", [](SynthOptions& o) { o.mtu_bytes = 12; }, "--mtu"},
      {"mtu above UDP", [](SynthOptions& o) { o.mtu_bytes = 65508; }, "--mtu"},
      {"no frames", [](SynthOptions& o) { o.fps = 0; }, "--fps"},
      {"no gop", [](SynthOptions& o) { o.gop = 0; }, "--gop"},
      {"payload type", [](SynthOptions& o) { o.payload_type = 128; }, "--payload-type"},
      {"audio ptime",
       [](SynthOptions& o) {
         // The profile has to change as well, because ptime is not checked for video.
         o.profile = SynthProfile::kAudio;
         o.ptime_ms = 0;
       },
       "--ptime"},
  };
  for (const Case& c : cases) {
    // Each case starts from the valid defaults, so the one change it makes is the only possible
    // cause of the message.
    SynthOptions options;
    c.change(options);
    // Looks for the option's name, not the full wording. Options that wrongly pass give an empty
    // message, in which the name is not found, so that fails too.
    EXPECT_NE(check_synth_options(options).find(c.expected), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quillon::stream
