// SPDX-License-Identifier: GPL-3.0-or-later
// Frame reception driven directly over a real packet data agent: segment
// accounting, retransmission limits, in-order reporting of completed SDUs,
// the order check and the illegal frame types.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "radio_link_agent/radio_link_agent.h"
#include "support/link_fixtures.h"
#include "support/fatal_error.h"

namespace quillon::testing {
namespace {

using Records = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (size, timestamp)

// Builds a frame without the sender, so it uses up no id and advances no clock. Its size must
// equal the bench's frame size, which receive_frame asserts, so it fits only benches with 320-bit
// frames. With no segments set, accounting it touches no SDU.
std::unique_ptr<RadioLinkFrame> handmade_frame(std::int32_t id, std::int32_t type) {
  auto frame = std::make_unique<RadioLinkFrame>();
  frame->id = id;
  frame->type = type;
  frame->size_bits = 320;
  return frame;
}

// A fully persistent case passes nullopt for the limit: the receiver compares retransmission_count
// with it only when persistence is off.
LinkSettings mode(const std::string& acknowledged, const std::string& persistent = "n",
                  std::optional<std::string> max = "3") {
  LinkSettings settings;
  settings.acknowledged = acknowledged;
  settings.fully_persistent = persistent;
  settings.max_retransmissions = max;
  return settings;
}

TEST(FrameReceptionTest, SduSplitOverACleanAndAHitFrame) {
  // Frames of 496 bits: 60 bytes of room, a 15 ms interval; one SDU of 100 bytes.
  struct Case {
    const char* name;
    std::string acknowledged;
    // Counts 8 bits for each byte from error-free frames: 60 bytes give 480, and the 40 bytes
    // resent clean bring it to 800.
    std::int64_t correct_data_bits;
    std::int64_t lost;
  };
  for (const Case& c : {Case{"unacknowledged: spoilt at once", "n", 480, 1},
                        Case{"acknowledged: the retransmission completes it", "y", 800, 0}}) {
    SCOPED_TRACE(c.name);
    LinkSettings settings = mode(c.acknowledged);
    settings.frame_size = "496";
    LinkBench bench({{108, 0, ""}}, settings);
    bench.pass(false);
    // The SDU is still 40 bytes short of its 100, so it stays in the table and nothing is reported
    // yet.
    EXPECT_EQ(bench.link_state().sdu_entry(0).bytes_received, 60);
    bench.pass(true);
    if (c.acknowledged == "y") {
      EXPECT_EQ(bench.link_state().sdu_entry(0).bytes_received,
                60);  // a queued frame counts nothing
      EXPECT_EQ(bench.link_state().rtx_count(), 1);
      // The hit frame is received at 30 and falls due at 45, so the loop first sends a dummy at
      // 30, then the retransmission, and stops once the queue is empty.
      std::unique_ptr<RadioLinkFrame> frame;
      while (bench.try_send(&frame)) bench.receive(std::move(frame), false);
    }
    EXPECT_EQ(bench.link_state().counts().correct_data_bits, c.correct_data_bits);
    EXPECT_EQ(bench.packets.counts().packets_total, 1);
    // In unacknowledged mode the hit frame still completes the SDU, with 100 bytes received but
    // only 60 of them error-free, so the packet counts as lost.
    EXPECT_EQ(bench.packets.counts().packets_lost, c.lost);
    EXPECT_EQ(bench.link_state().sdu_count(), 0);
  }
}

TEST(FrameReceptionTest, RetransmissionsFallDueTwoIntervalsLaterUntilTheLimit) {
  struct Case {
    const char* name;
    LinkSettings settings;
    // Resends numbered up to this value are hit; 99 lies above any limit used here, so every
    // resend of those cases fails.
    int hit_resends;  // resends that arrive hit
    int resends;      // resends in all
    std::int64_t lost;
  };
  const Case cases[] = {
      {"max 1: given up when its first retransmission is hit", mode("y", "n", "1"), 99, 1, 1},
      {"max 3: sent four times in all", mode("y", "n", "3"), 99, 3, 1},
      {"max 3: the third retransmission gets through", mode("y", "n", "3"), 2, 3, 0},
      {"fully persistent: queued again after every hit", mode("y", "y", std::nullopt), 10, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkBench bench({{18, 0, ""}}, c.settings);
    bench.pass(true);
    int resends = 0;
    std::unique_ptr<RadioLinkFrame> frame;
    // Input ends after the first frame, so each wait for a due time is filled by one dummy, and
    // the loop ends when the frame has got through or been given up.
    while (bench.try_send(&frame)) {
      if (frame->type == FRAME_RETRANSMISSION) {
        ++resends;
        // A resend reuses the queued record and never passes through new_frame, so it keeps the id
        // of its first sending.
        EXPECT_EQ(frame->id, 0);
        // The count rises at sending, before the receiver compares it with the limit: with a limit
        // of 1 the first resend already carries 1 and is given up if hit.
        EXPECT_EQ(frame->retransmission_count, resends);
        // Sent at 20 * resends: received at 10 after every sending, due 10 later.
        EXPECT_EQ(bench.link_state().current_time_ms(), 20 * resends + 10);
        bench.receive(std::move(frame), resends <= c.hit_resends);
      } else {
        EXPECT_EQ(frame->type, FRAME_DUMMY);
        bench.receive(std::move(frame), false);
      }
    }
    EXPECT_EQ(resends, c.resends);
    EXPECT_EQ(bench.link_state().counts().retransmissions, c.resends);
    EXPECT_EQ(bench.packets.counts().packets_lost, c.lost);
    EXPECT_EQ(bench.link_state().rtx_count(), 0);
    EXPECT_EQ(bench.link_state().counts().correct_data_bits, c.lost == 0 ? 80 : 0);
  }
}

// A hit frame ends SDU A; the next frame holds all of B and arrives clean. B
// waits for A, and both are reported when A's retransmission arrives.
TEST(FrameReceptionTest, LaterSduIsHeldUntilTheOlderOneIsReported) {
  struct Case {
    const char* name;
    bool resend_hit;
    Records delivered;
    std::int64_t lost;
  };
  for (const Case& c : {Case{"A's retransmission is clean", false, {{46, 30}, {18, 30}}, 0},
                        Case{"A is given up", true, {{18, 30}}, 1}}) {
    SCOPED_TRACE(c.name);
    // A is received hit at 10 and falls due at 20. B's packet becomes due at 10, so B takes the
    // interval between and arrives at 20.
    LinkBench bench({{46, 0, ""}, {18, 10, ""}}, mode("y", "n", "1"));
    bench.pass(true);   // A, 38 bytes: an exact fit
    bench.pass(false);  // B, 10 bytes
    // B is complete but A has no bytes accounted yet, so both entries stay occupied and no packet
    // is counted.
    EXPECT_EQ(bench.link_state().sdu_count(), 2);
    EXPECT_EQ(bench.packets.counts().packets_total, 0);
    // The clock stands at 20, exactly A's due time, so the retransmission goes out without a dummy
    // before it.
    auto resent = bench.send();
    EXPECT_EQ(resent->type, FRAME_RETRANSMISSION);
    bench.receive(std::move(resent), c.resend_hit);
    EXPECT_EQ(bench.link_state().sdu_count(), 0);
    // Giving A up still accounts its 38 bytes as received, which completes it and lets B through;
    // both packets count, A as lost.
    EXPECT_EQ(bench.packets.counts().packets_total, 2);
    EXPECT_EQ(bench.packets.counts().packets_lost, c.lost);
    std::unique_ptr<RadioLinkFrame> none;
    EXPECT_FALSE(bench.try_send(&none));
    EXPECT_EQ(bench.delivered(), c.delivered);
  }
}

TEST(FrameReceptionTest, OrderCheckReportsAndCarriesOn) {
  struct Case {
    const char* acknowledged;
    const char* line;
  };
  for (const Case& c :
       {Case{"n", "!!error in module RADIO-LINK-AGENT: frame reordering in unacknowledged mode has "
                  "occurred\n"},
        Case{"y", "!!error in module RADIO-LINK-AGENT: frame reordering in acknowledged mode has "
                  "occurred\n"}}) {
    SCOPED_TRACE(c.acknowledged);
    // The packet is due only at 1000, so the four passes from 0 to 30 send nothing but dummies,
    // which take part in the order check in both modes.
    LinkBench bench({{18, 1000, ""}}, mode(c.acknowledged));
    for (int i = 0; i < 4; ++i) bench.pass(i % 2 == 0);  // dummies 0 to 3, hit or not
    ::testing::internal::CaptureStderr();
    bench.receive(handmade_frame(5, FRAME_DUMMY), false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    ::testing::internal::CaptureStderr();
    // The receiver adds one to the expected id and does not resynchronise to the id it saw: 4 was
    // expected when the first 5 came, so 5 is expected now.
    bench.receive(handmade_frame(5, FRAME_DUMMY), false);  // 5 is now expected, not 6
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(FrameReceptionTest, RetransmissionsTakeNoPartInTheOrderCheck) {
  LinkBench bench({{18, 1000, ""}}, mode("y"));
  ::testing::internal::CaptureStderr();
  // Id 77 would be out of order for a new frame. A retransmission neither checks nor advances the
  // expected id, so the dummy with id 0 still matches.
  bench.receive(handmade_frame(77, FRAME_RETRANSMISSION), false);
  bench.receive(handmade_frame(0, FRAME_DUMMY), true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FrameReceptionTest, IllegalFrameTypesEndTheRun) {
  {
    LinkBench bench({{18, 0, ""}}, mode("n"));
    // Unacknowledged mode checks the order before the type, so id 7 draws the reordering line
    // first, and then the type ends the run.
    EXPECT_EQ(fatal_error_of([&] { bench.receive(handmade_frame(7, FRAME_RETRANSMISSION), false); }),
              "!!error in module RADIO-LINK-AGENT: frame reordering in unacknowledged mode has "
              "occurred\n!!error in module RADIO-LINK-AGENT: illegal frame type 1 received\n");
  }
  {
    LinkBench bench({{18, 0, ""}}, mode("y"));
    // Acknowledged mode checks the order only inside the cases for data and dummy frames, so an
    // unknown type gives the fatal line alone.
    EXPECT_EQ(fatal_error_of([&] { bench.receive(handmade_frame(7, 3), false); }),
              "!!error in module RADIO-LINK-AGENT: illegal frame type 3 received\n");
  }
}

TEST(FrameReceptionTest, QueueOverflowsOnlyAtTwoHundredFrames) {
  LinkBench bench({{18, 0, ""}}, mode("y", "y", std::nullopt));
  // Ids run from 0 in step with the expected id, so no reordering line gets into the message
  // checked below. Nothing is sent meanwhile, so the queue only grows.
  for (int id = 0; id < RETRANSMIT_BUFFER_SIZE; ++id) {
    bench.receive(handmade_frame(id, FRAME_DATA), true);
  }
  EXPECT_EQ(bench.link_state().rtx_count(), RETRANSMIT_BUFFER_SIZE);
  // The check for a full queue comes before the push: the 200th frame still fits and the 201st,
  // with id 200, ends the run.
  EXPECT_EQ(fatal_error_of([&] { bench.receive(handmade_frame(200, FRAME_DATA), true); }),
            "!!error in module RADIO-LINK-AGENT: Retransmit buffer overflow\n");
}

}  // namespace
}  // namespace quillon::testing
