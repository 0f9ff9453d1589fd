// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link frame records. A record is made and released in every
// interval: released records wait here for the next frame rather than going
// back to the heap.
#ifndef QUILLON_RADIO_LINK_AGENT_FRAME_POOL_H_
#define QUILLON_RADIO_LINK_AGENT_FRAME_POOL_H_

#include <memory>
#include <vector>

#include "radio_link_agent/link_records.h"

namespace quillon {

class FramePool {
 public:
  FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A record whose fields are at their initial values (the segments past
  // segment_count may hold earlier values); null when memory for a new one
  // cannot be had.
  std::unique_ptr<RadioLinkFrame> acquire();
  // Takes a record no longer used. Never more records are live than the
  // retransmission queue holds plus the frame in flight, so the room reserved
  // for them always takes it.
  void release(std::unique_ptr<RadioLinkFrame> frame);

 private:
  std::vector<std::unique_ptr<RadioLinkFrame>> spare_;  // capacity reserved once
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_FRAME_POOL_H_
