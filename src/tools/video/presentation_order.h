// SPDX-License-Identifier: GPL-3.0-or-later
// Where each access unit of an H.264 byte stream is shown: its position in
// presentation order, from the picture order counts of its slice headers.
// Counts restart at each IDR picture and each picture with memory management
// operation 5, whose pictures are all shown after those before it; within
// such a period pictures are shown in increasing count.
#ifndef QUILLON_TOOLS_VIDEO_PRESENTATION_ORDER_H_
#define QUILLON_TOOLS_VIDEO_PRESENTATION_ORDER_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/frame_rate.h"

namespace quillon::video {

struct PresentationOrder {
  // Per access unit in decoding order: its presentation position plus the
  // reorder delay, so that no unit is shown before it is decoded
  // (position[i] >= i), the first shown at the delay.
  std::vector<std::int64_t> position;
  std::int64_t reorder_delay_frames = 0;
  bool from_order_counts = false;   // false: a slice header could not be read; decoding order
  std::optional<FrameRate> vui_rate;  // the first sequence parameter set's VUI timing
  // The last access unit's slice whose header runs to the end of the
  // stream, when there is one: the stream was cut short.
  std::optional<NalUnit> cut_short_slice;
};

PresentationOrder presentation_order(const std::vector<AccessUnit>& units);

// Sets order->position and reorder_delay_frames from the picture order
// counts of units in decoding order and whether each restarts the counts.
// REQUIRES: counts and restarts of the same size.
void order_by_counts(const std::vector<std::int64_t>& counts, const std::vector<char>& restarts,
                     PresentationOrder* order);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_PRESENTATION_ORDER_H_
