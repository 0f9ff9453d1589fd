// SPDX-License-Identifier: GPL-3.0-or-later
// Frame transmission driven directly over a real packet data agent: what each
// call of get_next_frame builds, logs and counts. Unless a case says otherwise
// frames are 320 bits with a 2-byte header (38 bytes of room), the interval is
// 10 ms, and an SDU is its packet's size - 8 bytes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "radio_link_agent/radio_link_agent.h"
#include "support/link_fixtures.h"
#include "support/fatal_error.h"

namespace quillon::testing {
namespace {

using Segments = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (sdu_index, bytes)

// Stops at segment_count because a record reused from the pool may still hold segments of an
// earlier frame past it.
Segments segments_of(const RadioLinkFrame& frame) {
  Segments segments;
  for (std::int32_t i = 0; i < frame.segment_count; ++i) {
    segments.emplace_back(frame.segments[i].sdu_index, frame.segments[i].bytes);
  }
  return segments;
}

// Expects the full 320 bits even for a stuffed or dummy frame, since the sender sets both to the
// configured size; benches with another frame size cannot use it.
void expect_frame(const RadioLinkFrame& frame, std::int32_t id, std::int32_t type,
                  const Segments& segments, std::int32_t retransmission_count = 0) {
  EXPECT_EQ(frame.id, id);
  EXPECT_EQ(frame.type, type);
  EXPECT_EQ(frame.size_bits, 320);
  EXPECT_EQ(segments_of(frame), segments);
  EXPECT_EQ(frame.retransmission_count, retransmission_count);
}

// The limit of 3 lets a frame be hit on its first two resends and still be queued for a third,
// which the idle pass test relies on.
LinkSettings acknowledged(std::string max = "3") {
  LinkSettings settings;
  settings.acknowledged = "y";
  settings.max_retransmissions = max;
  return settings;
}

// Ends just before the time, which each test appends. The time logged is the start of the frame's
// interval, because the clock advances only after the frame is built.
constexpr char kStuffNotYet[] =
    "RADIO-LINK-AGENT: not enough data available for transmission at the moment - perform "
    "(virtual) stuffing on frame at time ";
constexpr char kStuffEnd[] =
    "RADIO-LINK-AGENT: no more data available for transmission - perform (virtual) stuffing on "
    "frame at time ";

TEST(FrameTransmissionTest, LongSduIsCutIntoFullFramesAndTheLastIsStuffedAtItsOwnTime) {
  LinkBench bench({{108, 0, ""}, {20, 1000, ""}}, LinkSettings{});
  // The 100-byte SDU splits into 38 + 38 + 24, leaving 14 bytes of the third frame to be stuffed.
  const Segments expected[] = {{{0, 38}}, {{0, 38}}, {{0, 24}}};
  for (std::int32_t i = 0; i < 3; ++i) {
    auto frame = bench.send();
    expect_frame(*frame, i, FRAME_DATA, expected[i]);
    EXPECT_EQ(bench.link_state().current_time_ms(), 10 * (i + 1));
    bench.receive(std::move(frame), false);
  }
  // Only the third frame had room left, so only it asked for the next packet.
  EXPECT_EQ(bench.link_log(), std::string(kStuffNotYet) + "20\n");
  // Only the 100 data bytes count, 8 bits each; headers and stuffing are left out.
  EXPECT_EQ(bench.link_state().counts().correct_data_bits, 800);
  EXPECT_EQ(bench.link_state().counts().frames_sent, 3);
  EXPECT_EQ(bench.delivered(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{108, 30}}));
}

TEST(FrameTransmissionTest, ShortSdusShareAFrameAndAreReportedInTheirOrder) {
  LinkBench bench({{18, 0, ""}, {28, 0, ""}, {20, 1000, ""}}, LinkSettings{});
  auto frame = bench.send();
  // The two SDUs take 30 of the 38 bytes, so 8 bytes are left and the sender asks for a third
  // packet, which is not due before 1000.
  expect_frame(*frame, 0, FRAME_DATA, {{0, 10}, {1, 20}});
  EXPECT_EQ(bench.link_log(), std::string(kStuffNotYet) + "0\n");  // the third request
  // Sending the last byte of an SDU does not free its entry: it stays in the table until the
  // receiving side has reported it.
  EXPECT_EQ(bench.link_state().sdu_count(), 2);
  bench.receive(std::move(frame), false);
  EXPECT_EQ(bench.link_state().sdu_count(), 0);
  EXPECT_EQ(bench.delivered(),
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{18, 10}, {28, 10}}));
}

TEST(FrameTransmissionTest, ExactFitEndsTheFrameWithoutAskingForMore) {
  LinkBench bench({{46, 0, ""}, {18, 0, ""}}, LinkSettings{});
  auto first = bench.send();
  // The 2-byte header and 38 data bytes make exactly 320 bits, so the frame is closed before the
  // request for another SDU.
  expect_frame(*first, 0, FRAME_DATA, {{0, 38}});
  // A count of 1 shows that the second packet was not requested, though it was due at 0 as well.
  EXPECT_EQ(bench.link_state().sdu_count(), 1);
  EXPECT_EQ(bench.link_log(), "");
  bench.receive(std::move(first), false);
  auto second = bench.send();
  expect_frame(*second, 1, FRAME_DATA, {{1, 10}});
  EXPECT_EQ(bench.link_log(), std::string(kStuffEnd) + "10\n");
  bench.receive(std::move(second), false);
}

TEST(FrameTransmissionTest, DummyFramesUntilTheFirstPacketIsDueAndIdsCountEveryNewFrame) {
  // The packet's time of 25 lies between two intervals, so it misses the frame built at 20 and
  // goes out in the one at 30.
  LinkBench bench({{18, 25, ""}}, LinkSettings{});
  for (std::int32_t i = 0; i < 3; ++i) {
    auto dummy = bench.send();
    expect_frame(*dummy, i, FRAME_DUMMY, {});
    bench.receive(std::move(dummy), i == 1);  // a hit dummy changes nothing
  }
  EXPECT_EQ(bench.link_log(),
            "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending "
            "dummy frame at time 0\n"
            "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending "
            "dummy frame at time 10\n"
            "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending "
            "dummy frame at time 20\n");
  auto data = bench.send();
  // Dummies draw from the same id counter as data frames, so the first data frame has id 3.
  expect_frame(*data, 3, FRAME_DATA, {{0, 10}});
  bench.receive(std::move(data), false);
  EXPECT_EQ(bench.link_state().counts().dummy_frames, 3);
  EXPECT_EQ(bench.link_state().counts().frames_sent, 4);
  EXPECT_EQ(bench.link_state().current_time_ms(), 40);
  EXPECT_EQ(bench.packets.counts().packets_total, 1);
}

TEST(FrameTransmissionTest, EndOfInputInUnacknowledgedModeEndsAtOnce) {
  LinkBench bench({{18, 0, ""}}, LinkSettings{});
  bench.pass(false);
  // Reading the log also empties it, so this call drops the stuffing line of the first frame and
  // the check below sees only what follows.
  bench.link_log();
  std::unique_ptr<RadioLinkFrame> none;
  EXPECT_FALSE(bench.try_send(&none));
  // A refused call leaves the caller's pointer as it was; the clock and the frame count below do
  // not move either.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(bench.link_log(),
            "RADIO-LINK-AGENT: no more data available for transmission - termination initiated\n");
  EXPECT_EQ(bench.link_state().current_time_ms(), 10);
  EXPECT_EQ(bench.link_state().counts().frames_sent, 1);
}

TEST(FrameTransmissionTest, EndOfInputInAcknowledgedModeSendsDummiesUntilTheQueueIsEmpty) {
  LinkBench bench({{18, 0, ""}}, acknowledged());
  auto data = bench.send();
  bench.receive(std::move(data), true);  // queued, due at 20
  bench.link_log();
  auto dummy = bench.send();
  // At 10 the queued frame is not yet due, but the run must not end while it waits, so a dummy
  // fills the interval.
  expect_frame(*dummy, 1, FRAME_DUMMY, {});
  EXPECT_EQ(bench.link_log(),
            "RADIO-LINK-AGENT: no more data available for transmission - but retransmission buffer "
            "still full\n");
  bench.receive(std::move(dummy), false);
  auto resent = bench.send();
  // The resend keeps id 0 although the dummy has since taken id 1.
  expect_frame(*resent, 0, FRAME_RETRANSMISSION, {{0, 10}}, 1);
  EXPECT_EQ(bench.link_log(), "");  // a retransmission logs nothing
  bench.receive(std::move(resent), false);
  std::unique_ptr<RadioLinkFrame> none;
  EXPECT_FALSE(bench.try_send(&none));
  EXPECT_EQ(bench.link_state().counts().frames_sent, 3);
  EXPECT_EQ(bench.link_state().counts().retransmissions, 1);
  EXPECT_EQ(bench.link_state().counts().dummy_frames, 1);
  EXPECT_EQ(bench.link_state().current_time_ms(), 30);
  EXPECT_EQ(bench.delivered(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{18, 30}}));
}

TEST(FrameTransmissionTest, DueRetransmissionGoesBeforeAHalfSentSduAndKeepsItsId) {
  LinkBench bench({{208, 0, ""}}, acknowledged());
  auto first = bench.send();
  bench.receive(std::move(first), true);  // received at 10, due at 20
  // With nothing due, the sender goes on with the pending SDU, so new data fills the interval
  // before the retransmission.
  auto second = bench.send();             // at 10 the retransmission is not due yet
  expect_frame(*second, 1, FRAME_DATA, {{0, 38}});
  bench.receive(std::move(second), false);
  auto resent = bench.send();
  expect_frame(*resent, 0, FRAME_RETRANSMISSION, {{0, 38}}, 1);
  bench.receive(std::move(resent), false);
  auto third = bench.send();
  // The id follows on from the second frame's, as the retransmission between them drew none.
  expect_frame(*third, 2, FRAME_DATA, {{0, 38}});
  bench.receive(std::move(third), false);
  // Three new frames were sent and one was resent, yet only 3 * 38 = 114 bytes leave the unsent
  // count: a resend takes nothing from the SDU. That leaves 86.
  EXPECT_EQ(bench.link_state().sdu_entry(0).bytes_unsent, 200 - 3 * 38);
  EXPECT_EQ(bench.link_state().sdu_entry(0).bytes_received_ok, 3 * 38);
}

// More than 20 SDUs fit into one frame: the full table waits for room
// instead of ending the run.
TEST(FrameTransmissionTest, FullSduTableStuffsTheFrameInUnacknowledgedMode) {
  std::vector<RecordSpec> small(25, RecordSpec{13, 0, ""});  // SDUs of 5 bytes
  LinkSettings settings;
  settings.bitrate = "800";
  settings.frame_size = "8000";  // 998 bytes of room, 10 ms
  LinkBench bench(small, settings);
  auto first = bench.send();
  // Twenty SDUs of 5 bytes fill only 100 of the 998 bytes: the table's entries run out long before
  // the frame's room does.
  EXPECT_EQ(first->segment_count, MAX_SEGMENTS_PER_FRAME);
  EXPECT_EQ(first->size_bits, 8000);
  EXPECT_EQ(bench.link_state().sdu_count(), SDU_BUFFER_SIZE);
  EXPECT_EQ(bench.link_log(),
            "RADIO-LINK-AGENT: SDU buffer full - perform (virtual) stuffing on frame at time 0\n");
  // Receiving the frame completes and reports all 20 SDUs, which empties the table for the
  // remaining 5.
  bench.receive(std::move(first), false);
  auto second = bench.send();
  EXPECT_EQ(second->segment_count, 5);
  EXPECT_EQ(segments_of(*second)[0], (std::pair<std::int32_t, std::int32_t>{0, 5}));  // ring wrapped
  bench.receive(std::move(second), false);
  std::unique_ptr<RadioLinkFrame> none;
  EXPECT_FALSE(bench.try_send(&none));
  EXPECT_EQ(bench.packets.counts().packets_total, 25);
  EXPECT_EQ(bench.packets.counts().packets_lost, 0);
}

TEST(FrameTransmissionTest, FullSduTableSendsADummyInAcknowledgedMode) {
  std::vector<RecordSpec> small(25, RecordSpec{13, 0, ""});
  LinkSettings settings = acknowledged();
  settings.bitrate = "800";
  settings.frame_size = "8000";
  LinkBench bench(small, settings);
  auto first = bench.send();
  EXPECT_EQ(first->segment_count, 20);
  // The frame arrives at 10 and falls due at 20. None of its bytes is accounted while it is
  // queued, so no entry is freed and the frame at 10 can only be a dummy.
  bench.receive(std::move(first), true);  // all 20 SDUs wait for the retransmission
  bench.link_log();
  auto dummy = bench.send();
  EXPECT_EQ(dummy->type, FRAME_DUMMY);
  EXPECT_EQ(dummy->size_bits, 8000);
  EXPECT_EQ(bench.link_log(),
            "RADIO-LINK-AGENT: SDU buffer full - sending dummy frame at time 10\n");
  // A pass is counted when its frame is received, not when it is sent, so the dummy does not show
  // yet.
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  bench.receive(std::move(dummy), false);
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 1u);  // waiting for room is idle
  auto resent = bench.send();
  EXPECT_EQ(resent->type, FRAME_RETRANSMISSION);
  bench.receive(std::move(resent), false);
  // A retransmission that gets through frees SDU entries and so moves the run on, which sets the
  // count back to 0.
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  EXPECT_EQ(bench.packets.counts().packets_total, 20);
  // The table has room again, so the 5 packets left over go out together at 30.
  auto last = bench.send();
  EXPECT_EQ(last->segment_count, 5);
  bench.receive(std::move(last), false);
  std::unique_ptr<RadioLinkFrame> none;
  EXPECT_FALSE(bench.try_send(&none));
  EXPECT_EQ(bench.packets.counts().packets_total, 25);
}

TEST(FrameTransmissionTest, IdlePassesCountOnlyFramesThatCannotMoveTheRunOn) {
  // The second packet, due at 100, keeps the input open, so dummies sent meanwhile wait for a due
  // time that the clock really approaches and are not idle.
  LinkBench bench({{18, 0, ""}, {18, 100, ""}}, acknowledged());
  bench.pass(true);  // a data frame is never idle, hit or not
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  bench.pass(false);  // dummy: the next packet is not due yet
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  // Sent at 20 and received at 30, the frame is queued again for 40, so the pass at 30 is another
  // dummy.
  bench.pass(true);  // the retransmission hit again
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 1u);
  bench.pass(false);  // dummy: not due yet, resets
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  // This is the second resend, still below the limit of 3, so the hit queues the frame once more,
  // now due at 60.
  bench.pass(true);  // hit again
  bench.pass(false);  // dummy for a packet not yet due
  bench.pass(false);  // the retransmission gets through
  EXPECT_EQ(bench.link_state().consecutive_idle_passes(), 0u);
  // The frame was resent at 20, 40 and 60, and only the last got through.
  EXPECT_EQ(bench.link_state().counts().retransmissions, 3);
}

TEST(FrameTransmissionTest, ClockThatWouldPassItsLimitEndsTheRun) {
  LinkSettings settings;
  settings.bitrate = "8";
  // The interval is the frame size divided by the bitrate in kbit/s, 2147483640 / 8. This is the
  // largest multiple of 8 that fits the 32-bit frame size.
  settings.frame_size = "2147483640";  // tti 268435455 ms
  // A packet due at the clock's limit is never reached, so each pass sends a dummy, which has no
  // segments to fill despite the huge frame size.
  LinkBench bench({{18, INT32_MAX, ""}}, settings);
  // The eighth pass starts at 1879048185, just under the highest start the clock check allows,
  // 2147483647 - 268435455 = 1879048192.
  for (int i = 0; i < 8; ++i) bench.pass(false);
  EXPECT_EQ(bench.link_state().current_time_ms(), 2147483640);
  std::unique_ptr<RadioLinkFrame> frame;
  // Only 7 ms are left, so the check in new_frame ends the run before the addition could overflow
  // the clock.
  EXPECT_EQ(fatal_error_of([&] { bench.try_send(&frame); }),
            "!!error in module RADIO-LINK-AGENT: the simulation clock cannot pass 2147483647 ms\n");
}

}  // namespace
}  // namespace quillon::testing
