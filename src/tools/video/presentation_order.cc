// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/presentation_order.h"

#include <algorithm>
#include <numeric>

#include "tools/video/h264_syntax.h"

namespace quillon::video {

namespace {

// The first slice of each unit read; false when one cannot be.
bool read_order_counts(const std::vector<AccessUnit>& units, ParameterSets* sets,
                       std::vector<std::int64_t>* counts, std::vector<char>* restarts,
                       std::optional<FrameRate>* vui_rate) {
  // The counter carries its state from one picture to the next, so it must see the units in
  // decoding order and each picture once.
  PictureOrderCounter counter;
  bool readable = true;
  for (const AccessUnit& unit : units) {
    bool counted = false;
    for (const NalUnit& nal : unit.nal_units) {
      const unsigned type = nal_type(nal);
      if (type == kNalSps || type == kNalPps) {
        sets->take(nal);
        // Parsed into a set of its own, so that begin() is this very unit and not another one
        // gathered earlier.
        if (type == kNalSps && !*vui_rate) {
          ParameterSets one;
          if (one.take(nal) && !one.sps.empty()) *vui_rate = vui_frame_rate(one.sps.begin()->second);
        }
        continue;
      }
      // One slice per unit is counted; a second would advance the counter again for the same
      // picture.
      if (counted || (type != kNalSlice && type != kNalIdrSlice)) continue;
      SliceHeader header;
      if (parse_slice_header(nal, *sets, &header) != SliceParse::kComplete) {
        // The result stays false from here on, but the loop continues so that later parameter sets
        // and the frame rate are still gathered.
        readable = false;
        continue;
      }
      const SequenceParameters& sps = sets->sps.at(sets->pps.at(header.pps_id).sps_id);
      counts->push_back(counter.next(header, sps));
      restarts->push_back(header.idr || header.mmco5);
      counted = true;
    }
    if (!counted) readable = false;
  }
  return readable;
}

}  // namespace

PresentationOrder presentation_order(const std::vector<AccessUnit>& units) {
  PresentationOrder order;
  const std::size_t count = units.size();
  order.position.resize(count);
  // Decoding order is the fallback, returned with no delay when the counts cannot be used.
  std::iota(order.position.begin(), order.position.end(), std::int64_t{0});
  ParameterSets sets;
  std::vector<std::int64_t> counts;
  std::vector<char> restarts;
  const bool readable = read_order_counts(units, &sets, &counts, &restarts, &order.vui_rate);
  if (!units.empty()) {
    // The parameter sets are those in force after the whole stream; if several slices are cut
    // short, the last is kept.
    for (const NalUnit& nal : units.back().nal_units) {
      SliceHeader header;
      if (is_vcl(nal_type(nal)) && parse_slice_header(nal, sets, &header) == SliceParse::kCutShort) {
        order.cut_short_slice = nal;
      }
    }
  }
  if (!readable || counts.size() != count) return order;
  order_by_counts(counts, restarts, &order);
  return order;
}

// Counts 0, 4, 2 in one period are shown as units 0, 2, 1. Unit 2 is shown in place 1, one place
// before it could be decoded, so the delay is 1 and the positions become 1, 3, 2.
void order_by_counts(const std::vector<std::int64_t>& counts, const std::vector<char>& restarts,
                     PresentationOrder* order) {
  const std::size_t count = counts.size();
  order->from_order_counts = true;
  order->position.resize(count);
  // Each period from its restart: its units sorted by count, ties in decoding order.
  std::vector<std::size_t> shown(count);
  std::iota(shown.begin(), shown.end(), std::size_t{0});
  // The flag at begin is not looked at, so the first unit opens a period even when it is not
  // marked as a restart.
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin + 1;
    while (end < count && !restarts[end]) ++end;
    std::stable_sort(shown.begin() + static_cast<std::ptrdiff_t>(begin), shown.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });
    begin = end;
  }
  std::int64_t delay = 0;
  for (std::size_t p = 0; p < count; ++p) {
    order->position[shown[p]] = static_cast<std::int64_t>(p);
    // The largest lead of decoding index over place is the smallest shift that keeps every
    // position at or after its unit's index.
    delay = std::max(delay, static_cast<std::int64_t>(shown[p]) - static_cast<std::int64_t>(p));
  }
  for (std::int64_t& position : order->position) position += delay;
  order->reorder_delay_frames = delay;
}

}  // namespace quillon::video
