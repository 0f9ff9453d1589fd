// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/frame_facts.h"

#include <algorithm>

namespace quillon::video {

FrameFacts FrameFactsReader::next(const VideoFrame& sent, const VideoFrame& received) {
  FrameFacts facts;
  std::vector<NalUnit> sent_units;
  std::vector<NalUnit> received_units;
  std::string ignored;
  split_annexb(sent.annexb, &sent_units, &ignored);
  const bool whole = received.packets_received == received.packets_sent;
  bool lost_data = false;
  if (whole) {
    // Nothing lost: only the parameter sets that arrived need noting.
    for (const NalUnit& nal : sent_units) {
      if (nal_type(nal) == kNalSps || nal_type(nal) == kNalPps) parameter_sets_.emplace(nal.begin(), nal.end());
    }
  } else if (received.annexb.empty() || split_annexb(received.annexb, &received_units, &ignored)) {
    lost_data = lost_slice_data(sent_units, received_units, &parameter_sets_);
  } else {
    lost_data = true;
  }
  facts.nal_units_sent = static_cast<int>(sent_units.size());
  for (const NalUnit& nal : sent_units) facts.bytes += static_cast<std::int64_t>(nal.size());
  if (!whole) {
    // The sent units that arrived whole, matched in order.
    std::size_t r = 0;
    for (const NalUnit& nal : sent_units) {
      if (r < received_units.size() &&
          std::equal(nal.begin(), nal.end(), received_units[r].begin(), received_units[r].end())) {
        ++r;
      } else {
        ++facts.nal_units_lost;
        if (r < received_units.size() && received_units[r].size() < nal.size() &&
            std::equal(received_units[r].begin(), received_units[r].end(), nal.begin())) {
          ++r;  // kept partial
        }
      }
    }
  }
  facts.damaged = reference_damage_.next(sent_units, lost_data, &facts.type);
  facts.decodable = whole && !facts.damaged;
  return facts;
}

}  // namespace quillon::video
