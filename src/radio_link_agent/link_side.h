// SPDX-License-Identifier: GPL-3.0-or-later
// What the sending and the receiving side of the radio link agent share: the
// SDU table, the retransmission queue and the frame pool, which the agent owns
// and which outlive both sides, and the settings that init checked.
#ifndef QUILLON_RADIO_LINK_AGENT_LINK_SIDE_H_
#define QUILLON_RADIO_LINK_AGENT_LINK_SIDE_H_

#include "radio_link_agent/frame_pool.h"
#include "radio_link_agent/link_records.h"
#include "radio_link_agent/retransmission_queue.h"
#include "radio_link_agent/sdu_table.h"

namespace quillon {

// The base of FrameSender and FrameReceiver.
class LinkSide {
 public:
  // The table, queue and pool must outlive the side.
  LinkSide(SduTable& sdu_table, RetransmissionQueue& queue, FramePool& pool)
      : sdu_table_(sdu_table), queue_(queue), pool_(pool) {}
  LinkSide(const LinkSide&) = delete;
  LinkSide& operator=(const LinkSide&) = delete;

 protected:
  ~LinkSide() = default;

  const char* const name_ = "RADIO-LINK-AGENT";
  SduTable& sdu_table_;
  RetransmissionQueue& queue_;
  FramePool& pool_;
  LinkConfig config_;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_LINK_SIDE_H_
