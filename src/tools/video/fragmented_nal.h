// SPDX-License-Identifier: GPL-3.0-or-later
// Reassembling a fragmented NAL unit from its RTP fragments, the same for
// H.264 (RFC 6184 FU-A) and H.265 (RFC 7798 FU): a unit continues only from
// the fragment right before it; one with a hole is dropped, or kept up to
// the hole.
#ifndef QUILLON_TOOLS_VIDEO_FRAGMENTED_NAL_H_
#define QUILLON_TOOLS_VIDEO_FRAGMENTED_NAL_H_

#include <cstdint>
#include <span>

#include "tools/video/annexb_reader.h"
#include "tools/video/h264_reassembly.h"

namespace quillon::video {

// The NAL unit being put together from fragments (H.264 FU-A, H.265 FU),
// appended to frame->annexb with a start code. `is_key(nal)` says whether a
// NAL unit, from its header, makes the frame hold a key picture.
class FragmentedNal {
 public:
  using KeyTest = bool (*)(const unsigned char* nal);
  FragmentedNal(ReassembledFrame* frame, bool keep_partial, KeyTest is_key)
      : frame_(frame), keep_partial_(keep_partial), is_key_(is_key) {}

  void start(std::int64_t sequence, std::span<const unsigned char> nal_header,
             std::span<const unsigned char> data) {
    close();
    active_ = true;
    complete_ = false;
    last_sequence_ = sequence;
    at_ = frame_->annexb.size();
    append_annexb(nal_header, &frame_->annexb);
    frame_->annexb.insert(frame_->annexb.end(), data.begin(), data.end());
  }

  // A fragment that is not a start. Continues the NAL unit when it follows
  // the last fragment directly; otherwise the unit has a hole.
  void add(std::int64_t sequence, bool end, std::span<const unsigned char> data) {
    if (active_ && sequence == last_sequence_ + 1) {
      last_sequence_ = sequence;
      frame_->annexb.insert(frame_->annexb.end(), data.begin(), data.end());
      if (end) finish();
      return;
    }
    // After a hole inside the unit being built the rest of it is orphaned;
    // otherwise these are the fragments of a unit whose start was lost.
    const bool counted = active_ || orphan_;
    close();
    if (!counted) ++frame_->nal_units_dropped;
    orphan_ = !end;
  }

  void finish() {
    if (is_key_(&frame_->annexb[at_ + 4])) frame_->idr = true;
    active_ = false;
    complete_ = true;
  }

  // Ends whatever is in progress: a unit still open has lost its end.
  void close() {
    orphan_ = false;
    if (!active_) return;
    active_ = false;
    if (complete_) return;
    if (keep_partial_) {
      if (is_key_(&frame_->annexb[at_ + 4])) frame_->idr = true;
    } else {
      frame_->annexb.resize(at_);
      ++frame_->nal_units_dropped;
    }
  }

 private:
  ReassembledFrame* frame_;
  bool keep_partial_;
  KeyTest is_key_;
  bool active_ = false;    // a start fragment was seen and no hole since
  bool complete_ = false;  // its end fragment was seen
  bool orphan_ = false;    // within fragments whose start was lost
  std::int64_t last_sequence_ = 0;
  std::size_t at_ = 0;  // offset of its start code in annexb
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_FRAGMENTED_NAL_H_
