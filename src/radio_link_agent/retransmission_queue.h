// SPDX-License-Identifier: GPL-3.0-or-later
// The frames that arrived with errors in acknowledged mode, waiting to be sent
// again: the receiver queues them, the sender takes each once it is due.
#ifndef QUILLON_RADIO_LINK_AGENT_RETRANSMISSION_QUEUE_H_
#define QUILLON_RADIO_LINK_AGENT_RETRANSMISSION_QUEUE_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/ring.h"
#include "radio_link_agent/link_records.h"

namespace quillon {

// A ring of RETRANSMIT_BUFFER_SIZE entries, oldest first; due times never
// decrease along it. The queue owns every frame it holds.
class RetransmissionQueue {
 public:
  std::int32_t count() const { return count_; }
  bool full() const { return count_ == RETRANSMIT_BUFFER_SIZE; }

  // The oldest frame, when it is due at `current_time_ms`; null otherwise.
  const RadioLinkFrame* due_front(std::int32_t current_time_ms) const {
    if (count_ <= 0) return nullptr;
    const RetransmissionEntry& front = entries_[read_index_];
    return current_time_ms >= front.due_time ? front.frame.get() : nullptr;
  }

  // REQUIRES: count() > 0.
  std::unique_ptr<RadioLinkFrame> take_front() {
    assert(count_ > 0);
    RetransmissionEntry& front = entries_[read_index_];
    std::unique_ptr<RadioLinkFrame> frame = std::move(front.frame);
    front.due_time = 0;
    --count_;
    read_index_ = ring_next(read_index_, RETRANSMIT_BUFFER_SIZE);
    return frame;
  }

  // REQUIRES: !full(); `due_time` not before the newest frame's.
  void push(std::unique_ptr<RadioLinkFrame> frame, std::int32_t due_time) {
    assert(!full());
    RetransmissionEntry& slot = entries_[write_index_];
    slot.frame = std::move(frame);
    slot.due_time = due_time;
    ++count_;
    write_index_ = ring_next(write_index_, RETRANSMIT_BUFFER_SIZE);
  }

 private:
  RetransmissionEntry entries_[RETRANSMIT_BUFFER_SIZE];
  std::int32_t read_index_ = 0;
  std::int32_t write_index_ = 0;
  std::int32_t count_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_RETRANSMISSION_QUEUE_H_
