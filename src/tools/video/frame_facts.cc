// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/frame_facts.h"

#include <algorithm>

namespace quillon::video {

// Works out what became of a frame by splitting its sent and received bytes into NAL units and
// comparing the two lists. next() must be called in decoding order, since the parameter sets that
// arrived and the damage trackers carry over from frame to frame. Whether slice data was lost is
// settled first, because the damage tracker of the codec takes it as input and gives back the
// picture type and the damage.
bool FrameFactsReader::split(const std::vector<unsigned char>& annexb, std::vector<NalUnit>* nal_units) const {
  if (codec_ == VideoCodec::kH265) {
    std::size_t empty_at = 0;
    *nal_units = start_code_units(annexb, &empty_at);
    return empty_at == annexb.size();
  }
  std::string ignored;
  return split_annexb(annexb, nal_units, &ignored);
}

FrameFacts FrameFactsReader::next(const VideoFrame& sent, const VideoFrame& received) {
  FrameFacts facts;
  std::vector<NalUnit> sent_units;
  std::vector<NalUnit> received_units;
  split(sent.annexb, &sent_units);
  const bool h265 = codec_ == VideoCodec::kH265;
  const bool whole = received.packets_received == received.packets_sent;
  bool lost_data = false;
  if (whole) {
    // Nothing lost: only the parameter sets that arrived need noting.
    for (const NalUnit& nal : sent_units) {
      const bool parameter_set =
          h265 ? h265_nal_type(nal) >= kH265Vps && h265_nal_type(nal) <= kH265Pps
               : nal_type(nal) == kNalSps || nal_type(nal) == kNalPps;
      if (parameter_set) parameter_sets_.emplace(nal.begin(), nal.end());
    }
  } else if (received.annexb.empty() || split(received.annexb, &received_units)) {
    // With no bytes received, received_units stays empty, so the comparison sees none of the sent
    // units as received.
    lost_data = lost_slice_data(sent_units, received_units, &parameter_sets_, codec_);
  } else {
    lost_data = true;
  }
  facts.nal_units_sent = static_cast<int>(sent_units.size());
  for (const NalUnit& nal : sent_units) facts.bytes += static_cast<std::int64_t>(nal.size());
  if (!whole) {
    // The sent units that arrived whole, matched in order.
    std::size_t r = 0;
    for (const NalUnit& nal : sent_units) {
      // One forward pass is enough because both lists are in sending order: for sent A, B, C and
      // received A, C, unit B counts as lost while r stays on C, which then matches. A shorter
      // received unit that is a prefix of the sent one counts as lost too, but is stepped over so
      // that later units still line up.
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
  facts.damaged = h265 ? h265_damage_.next(sent_units, lost_data, &facts.type)
                       : reference_damage_.next(sent_units, lost_data, &facts.type);
  facts.decodable = whole && !facts.damaged;
  return facts;
}

}  // namespace quillon::video
