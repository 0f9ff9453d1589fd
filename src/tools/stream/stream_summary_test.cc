// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/stream_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/rtp/rtp_records.h"

namespace quillon::stream {
namespace {

using rtp::testing::raw_record;
using rtp::testing::Rtp;
using rtp::testing::rtp_record;

// Feeds hand-built records into a StreamSummary and checks its counters, first per SSRC, then over
// the whole stream, then as JSON. Records are added in arrival order, which matters because gaps,
// reordering and timestamp decreases come from comparing neighbours. This helper renders a summary
// as the tool's JSON line, so the tests can compare the exact text or search it for one field.
std::string json_of(const StreamSummary& summary) { return tools::json_line(summary.to_json()); }

TEST(StreamToolSummaryTest, CountsSequenceGapsPerSsrc) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> sequence;
    std::uint64_t gaps, missing, out_of_order;
  } cases[] = {
      {"consecutive", {10, 11, 12}, 0, 0, 0},
      {"one gap of two", {1, 2, 5, 6}, 1, 2, 0},
      {"wrap is not a gap", {65534, 65535, 0, 1}, 0, 0, 0},
      {"gap across the wrap", {65535, 2}, 1, 2, 0},
      {"repeat", {7, 7, 8}, 0, 0, 1},
      {"step back", {7, 8, 6, 9}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    StreamSummary summary;
    for (std::uint16_t sequence : c.sequence) {
      // The expected counts compare each packet with the one just before it, not with the highest
      // seen. In "step back", 6 after 8 is out of order, and 9 after 6 then counts as one gap with
      // two missing, though 7 and 8 had arrived.
      summary.add(rtp_record({.sequence = sequence}, 0));
    }
    ASSERT_EQ(summary.ssrcs().size(), 1u) << c.name;
    const SsrcFacts& facts = summary.ssrcs().begin()->second;
    EXPECT_EQ(facts.sequence_gaps, c.gaps) << c.name;
    EXPECT_EQ(facts.missing_packets, c.missing) << c.name;
    EXPECT_EQ(facts.out_of_order, c.out_of_order) << c.name;
  }
}

TEST(StreamToolSummaryTest, KeepsInterleavedStreamsApart) {
  StreamSummary summary;
  summary.add(rtp_record({.sequence = 1, .ssrc = 1}, 0));
  summary.add(rtp_record({.sequence = 100, .ssrc = 2, .payload_type = 0}, 0));
  summary.add(rtp_record({.sequence = 2, .ssrc = 1}, 0));
  summary.add(rtp_record({.sequence = 101, .ssrc = 2, .payload_type = 0}, 0));
  ASSERT_EQ(summary.ssrcs().size(), 2u);
  for (const auto& [ssrc, facts] : summary.ssrcs()) {
    EXPECT_EQ(facts.packets, 2u) << ssrc;
    EXPECT_EQ(facts.sequence_gaps + facts.out_of_order, 0u) << ssrc;
  }
  // The packets of SSRC 1 name no payload type, so this also relies on the helper's default of 96.
  EXPECT_EQ(summary.payload_types().at(96), 2u);
  EXPECT_EQ(summary.payload_types().at(0), 2u);
}

TEST(StreamToolSummaryTest, SizesTimesAndBitrateCoverEveryRecord) {
  StreamSummary summary;
  summary.add(rtp_record({.sequence = 1, .payload_bytes = 88}, 100));  // 100 bytes
  // Seven bytes cannot hold an RTP header, so this record counts in packets, bytes and sizes but
  // not under rtp. Its time, 80 after 100, is the one decrease.
  summary.add(raw_record("not rtp", 80));                              // 7 bytes, earlier
  summary.add(rtp_record({.sequence = 2, .payload_bytes = 181}, 1100));  // 193 bytes
  EXPECT_EQ(summary.packets(), 3u);
  EXPECT_EQ(summary.rtp_packets(), 2u);
  EXPECT_EQ(summary.total_bytes(), 300u);
  EXPECT_EQ(summary.timestamp_decreases(), 1u);
  // First to last record in file order, 1100 - 100; the earlier 80 in the middle does not stretch
  // it.
  EXPECT_EQ(summary.duration_ms(), 1000);
  EXPECT_DOUBLE_EQ(summary.mean_bitrate_kbps(), 2.4);  // 2400 bits in 1000 ms
  EXPECT_EQ(json_of(summary),
            "{\"packets\":3,\"total_bytes\":300,\"size_bytes\":{\"min\":7,"
            "\"mean\":100.0,\"max\":193},\"first_timestamp_ms\":100,"
            "\"last_timestamp_ms\":1100,\"duration_ms\":1000,"
            "\"mean_bitrate_kbps\":2.4,\"timestamps_decrease\":true,"
            "\"timestamp_decreases\":1,\"negative_timestamps\":0,\"rtp\":"
            "{\"packets\":2,\"ssrcs\":[{\"ssrc\":287454020,\"packets\":2,"
            "\"sequence_gaps\":0,\"missing_packets\":0,\"out_of_order\":0}],"
            "\"payload_types\":{\"96\":2}}}\n");
}

TEST(StreamToolSummaryTest, EmptyStreamAndZeroDurationHaveNoBitrate) {
  StreamSummary empty;
  EXPECT_NE(json_of(empty).find("\"mean_bitrate_kbps\":null"), std::string::npos);
  StreamSummary single;
  single.add(raw_record("x", -1));
  // A negative return marks "no bitrate": one record spans 0 ms, so there is nothing to divide by.
  // JSON shows it as null.
  EXPECT_LT(single.mean_bitrate_kbps(), 0);
  const std::string json = json_of(single);
  EXPECT_NE(json.find("\"mean_bitrate_kbps\":null"), std::string::npos);
  EXPECT_NE(json.find("\"negative_timestamps\":1"), std::string::npos);
}

}  // namespace
}  // namespace quillon::stream
