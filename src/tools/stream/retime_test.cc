// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/retime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rtp/rtp_records.h"

namespace quillon::stream {
namespace {

using rtp::testing::Rtp;
using rtp::testing::rtp_record;

TEST(StreamToolRetimeTest, TimesCountFromTheFirstPacketAcrossWraps) {
  // At 90 kHz, 3003 ticks are 33.37 ms and 6006 are 66.73 ms, giving 33 and 66. In the wrap case
  // the step from 2^32 - 1800 to 1800 is 3600 ticks, or 40 ms. Stepping back from 18000 to 13500
  // takes 50 ms off 100.
  struct Case {
    const char* name;
    std::uint32_t clock_rate_hz;
    std::vector<std::uint32_t> rtp_timestamps;
    std::vector<std::int32_t> expected_ms;
  } cases[] = {
      {"90 kHz video", 90000, {1000, 4600, 8200}, {0, 40, 80}},
      {"8 kHz audio", 8000, {0, 160, 320}, {0, 20, 40}},
      {"rounded down", 90000, {0, 3003, 6006}, {0, 33, 66}},
      {"wrap", 90000, {4294967296u - 1800, 1800, 5400}, {0, 40, 80}},
      {"step back", 90000, {9000, 18000, 13500}, {0, 100, 50}},
      {"before the first", 90000, {9000, 0}, {0, -100}},
  };
  for (const Case& c : cases) {
    // A Retimer remembers its first packet and its running tick count, so each case needs a new
    // one.
    Retimer retimer(c.clock_rate_hz);
    for (std::size_t i = 0; i < c.rtp_timestamps.size(); ++i) {
      // The record starts at -1 ms, so an expected 0 proves that retime wrote the field.
      RtpRecord record = rtp_record({.sequence = static_cast<std::uint16_t>(i),
                                      .rtp_timestamp = c.rtp_timestamps[i]},
                                     -1);
      std::string error;
      ASSERT_TRUE(retimer.retime(record, i, &error)) << c.name << ": " << error;
      EXPECT_EQ(record.timestamp_ms, c.expected_ms[i]) << c.name << " packet " << i;
    }
  }
}

// Each step is the largest forward one that a signed 32-bit difference can recover; one tick more
// would read as a step back.
TEST(StreamToolRetimeTest, ManyWrapsAddUp) {
  Retimer retimer(90000);
  std::string error;
  std::uint32_t rtp_timestamp = 0;
  // Declared outside the loop so that the last record's time can be checked after it.
  RtpRecord record;
  // 10 steps of 2^31 - 1 ticks: over four wraps of the 32-bit field.
  for (int i = 0; i <= 10; ++i) {
    record = rtp_record({.rtp_timestamp = rtp_timestamp}, 0);
    ASSERT_TRUE(retimer.retime(record, static_cast<std::uint64_t>(i), &error)) << error;
    rtp_timestamp += 2147483647u;
  }
  EXPECT_EQ(record.timestamp_ms, 238609294);  // 10 * (2^31 - 1) * 1000 / 90000
}

TEST(StreamToolRetimeTest, RefusesWhatItCannotTime) {
  std::string error;
  Retimer mixed(90000);
  // The first record fixes the SSRC that later ones must match.
  RtpRecord first = rtp_record({.ssrc = 1}, 0);
  RtpRecord second = rtp_record({.ssrc = 2}, 0);
  ASSERT_TRUE(mixed.retime(first, 0, &error));
  EXPECT_FALSE(mixed.retime(second, 1, &error));
  EXPECT_NE(error.find("record 1 has SSRC 0x00000002 but the first has 0x00000001"),
            std::string::npos)
      << error;

  Retimer plain(90000);
  // Five bytes are too few for the 12-byte RTP header, so the record is refused before any SSRC or
  // time is looked at.
  RtpRecord not_rtp = rtp::testing::raw_record("hello", 0);
  EXPECT_FALSE(plain.retime(not_rtp, 0, &error));
  EXPECT_EQ(error, "record 0 has no RTP version 2 header");

  // At 1 Hz, 2^31 - 1 ticks is far beyond 2^31 - 1 ms.
  Retimer slow(1);
  RtpRecord start = rtp_record({.rtp_timestamp = 0}, 0);
  RtpRecord late = rtp_record({.rtp_timestamp = 2147483647u}, 0);
  ASSERT_TRUE(slow.retime(start, 0, &error));
  // The step itself is still a valid forward difference, but it comes to 2147483647000 ms, so the
  // range check is what refuses it.
  EXPECT_FALSE(slow.retime(late, 1, &error));
  EXPECT_NE(error.find("beyond the 32-bit timestamp field"), std::string::npos) << error;
}

}  // namespace
}  // namespace quillon::stream
