// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rtp/compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/rtp/rtp_records.h"

namespace quillon::rtp {
namespace {

using testing::copy_record;
using testing::raw_record;
using testing::rtp_record;

// An input of `count` packets sent every 20 ms, and outputs made of chosen
// input packets with chosen delivery times.
class StreamToolCompareTest : public ::testing::Test {
 protected:
  // Exercises compare_streams and CompareSummary on real stream files. Input and Deliver only fill
  // lists in memory; Compare writes them to a scratch directory, opens them with StreamReader and
  // keeps the callback's fates and the summary for the test to inspect. Input has to come first,
  // as Deliver copies from its records, and the differing sequence numbers keep the packets
  // distinguishable. Compare starts with fresh fates and a fresh summary, but tests that loop over
  // cases must clear output_ themselves.
  void Input(int count) {
    for (int i = 0; i < count; ++i) {
      input_.push_back(rtp_record({.sequence = static_cast<std::uint16_t>(i)}, 20 * i));
    }
  }
  // The order of the calls is the order of the output file, whatever the delivery times. The index
  // must be one that Input has made.
  void Deliver(int input_index, std::int32_t delivery_ms) {
    output_.push_back(copy_record(input_[static_cast<std::size_t>(input_index)], delivery_ms));
  }
  // Runs the comparison, the input file ending in `input_tail` after its
  // records; returns the error, empty on success.
  std::string Compare(const std::string& input_tail = "") {
    testing::write_stream(directory_.path_of("in"), input_);
    // Appended as raw bytes, so that a test can put a damaged record behind whole ones.
    if (!input_tail.empty()) {
      std::FILE* file = std::fopen(directory_.path_of("in").c_str(), "ab");
      std::fwrite(input_tail.data(), 1, input_tail.size(), file);
      std::fclose(file);
    }
    testing::write_stream(directory_.path_of("out"), output_);
    StreamReader input;
    StreamReader output;
    std::string error;
    EXPECT_TRUE(input.open(directory_.path_of("in"), &error));
    EXPECT_TRUE(output.open(directory_.path_of("out"), &error));
    fates_.clear();
    summary_ = CompareSummary();
    if (compare_streams(input, output, [&](const PacketFate& f) { fates_.push_back(f); },
                        &summary_, &error)) {
      return "";
    }
    return error;
  }

  quillon::testing::ScratchDir directory_;
  std::vector<RtpRecord> input_;
  std::vector<RtpRecord> output_;
  std::vector<PacketFate> fates_;
  CompareSummary summary_;
};

// In the last case packets 1, then 3 to 5, then 8 and 9 are missing: runs of 1, 3 and 2. The final
// run has no delivery after it, so it is counted only because compare_streams finishes the
// summary.
TEST_F(StreamToolCompareTest, LossRunsFollowTheUndeliveredPackets) {
  struct Case {
    const char* name;
    std::vector<int> delivered;  // of 10 input packets
    std::uint64_t lost, runs, longest;
    std::map<std::uint64_t, std::uint64_t> histogram;
  } cases[] = {
      {"all delivered", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 0, 0, {}},
      {"none delivered", {}, 10, 1, 10, {{10, 1}}},
      {"first and last lost", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 2, 1, {{1, 2}}},
      {"runs of 1, 3 and 2", {0, 2, 6, 7}, 6, 3, 3, {{1, 1}, {2, 1}, {3, 1}}},
  };
  Input(10);
  for (const Case& c : cases) {
    output_.clear();
    for (int i : c.delivered) Deliver(i, 20 * i + 50);
    ASSERT_EQ(Compare(), "") << c.name;
    EXPECT_EQ(summary_.input_packets(), 10u) << c.name;
    EXPECT_EQ(summary_.lost_packets(), c.lost) << c.name;
    EXPECT_DOUBLE_EQ(summary_.loss_rate(), static_cast<double>(c.lost) / 10) << c.name;
    EXPECT_EQ(summary_.loss_runs(), c.runs) << c.name;
    EXPECT_EQ(summary_.longest_loss_run(), c.longest) << c.name;
    EXPECT_EQ(summary_.loss_run_histogram(), c.histogram) << c.name;
    ASSERT_EQ(fates_.size(), 10u) << c.name;
    // Consecutive indexes show that lost packets are reported in their place, before the delivery
    // that revealed them.
    for (std::size_t i = 0; i < fates_.size(); ++i) EXPECT_EQ(fates_[i].input_index, i);
  }
}

// The delivery times go down from 75 to 60, which is no mismatch, since only the order of the
// packets counts.
TEST_F(StreamToolCompareTest, ReportsEachPacketsFateAndDelay) {
  Input(4);
  Deliver(1, 75);  // sent at 20
  Deliver(3, 60);  // sent at 60
  ASSERT_EQ(Compare(), "");
  ASSERT_EQ(fates_.size(), 4u);
  EXPECT_FALSE(fates_[0].delivered);
  EXPECT_TRUE(fates_[1].delivered);
  EXPECT_EQ(fates_[1].output_index, 0u);
  EXPECT_EQ(fates_[1].send_ms, 20);
  EXPECT_EQ(fates_[1].delivery_ms, 75);
  EXPECT_EQ(fates_[1].delay_ms(), 55);
  EXPECT_FALSE(fates_[2].delivered);
  EXPECT_EQ(fates_[2].send_ms, 40);
  EXPECT_EQ(fates_[3].output_index, 1u);
  EXPECT_EQ(fates_[3].delay_ms(), 0);
}

TEST_F(StreamToolCompareTest, DelayStatisticsUseNearestRank) {
  Input(20);
  // Delays 1..20 ms: the 95th percentile is the 19th smallest.
  for (int i = 0; i < 20; ++i) Deliver(i, 20 * i + (20 - i));
  ASSERT_EQ(Compare(), "");
  EXPECT_EQ(summary_.min_delay_ms(), 1);
  EXPECT_EQ(summary_.max_delay_ms(), 20);
  // The delays sum to 210 over 20 packets. For the 50th percentile the rank is (1000 + 99) / 100 =
  // 10 in integers.
  EXPECT_DOUBLE_EQ(summary_.mean_delay_ms(), 10.5);
  EXPECT_EQ(summary_.delay_percentile_ms(95), 19);
  EXPECT_EQ(summary_.delay_percentile_ms(50), 10);
  EXPECT_EQ(summary_.delay_percentile_ms(100), 20);
}

// After a match at input 2 the search for packet 1 starts at record 3, and after a match at input
// 1 its repeat is sought from record 2. Both run to the end, and the second look from the start
// then finds the packet.
TEST_F(StreamToolCompareTest, RefusesOutputsThatAreNotDeliveriesOfTheInput) {
  struct Case {
    const char* name;
    std::vector<int> delivered;  // -1: a packet that is not in the input
    const char* expected;
  } cases[] = {
      {"stranger", {0, -1}, "record 1 (3 bytes, delivered at 99 ms) matches no input packet"},
      {"out of order", {2, 1}, "matches input record 1, which comes before"},
      {"repeated", {1, 1}, "out of order or repeats a packet"},
  };
  Input(4);
  for (const Case& c : cases) {
    output_.clear();
    for (int i : c.delivered) {
      if (i < 0) {
        output_.push_back(raw_record("abc", 99));
      } else {
        Deliver(i, 100);
      }
    }
    // The second Compare() runs only when the expectation fails, to show the message; it can be
    // repeated because it writes the files from the same lists.
    EXPECT_NE(Compare().find(c.expected), std::string::npos) << c.name << ": " << Compare();
  }
}

TEST_F(StreamToolCompareTest, BrokenRecordsAreErrorsNamingTheFile) {
  Input(2);
  Deliver(0, 30);
  // The length is passed because the bytes contain zeros, which would end a C string. The two
  // whole records fill bytes 0 to 79, so the broken one is record 2 at byte 80. It is met after
  // the only delivery has matched, while the rest of the input is read as lost.
  const std::string error = Compare(std::string("\x28\0\0\0\x01\0", 6));  // size 40, half a timestamp
  EXPECT_NE(error.find("/in: record 2 at byte 80: truncated record"), std::string::npos)
      << error;
}

}  // namespace
}  // namespace quillon::rtp
