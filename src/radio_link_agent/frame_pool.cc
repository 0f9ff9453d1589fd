// SPDX-License-Identifier: GPL-3.0-or-later
#include "radio_link_agent/frame_pool.h"

#include <new>

namespace quillon {

namespace {
// Under AddressSanitizer every record goes back to the heap, so that a frame
// used after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseFrameRecords = false;
#else
constexpr bool kReuseFrameRecords = true;
#endif
}  // namespace

FramePool::FramePool() { spare_.reserve(RETRANSMIT_BUFFER_SIZE + 1); }

std::unique_ptr<RadioLinkFrame> FramePool::acquire() {
  if (spare_.empty()) return std::unique_ptr<RadioLinkFrame>(new (std::nothrow) RadioLinkFrame);
  std::unique_ptr<RadioLinkFrame> frame = std::move(spare_.back());
  spare_.pop_back();
  // Only the first segment_count segments of a frame are ever read, so the
  // segments a released frame leaves behind need no clearing.
  frame->id = 0;
  frame->size_bits = 0;
  frame->type = FRAME_DATA;
  frame->segment_count = 0;
  frame->retransmission_count = 0;
  return frame;
}

void FramePool::release(std::unique_ptr<RadioLinkFrame> frame) {
  if (kReuseFrameRecords && spare_.size() < spare_.capacity()) spare_.push_back(std::move(frame));
}

}  // namespace quillon
