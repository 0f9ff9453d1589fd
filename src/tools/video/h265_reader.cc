// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h265_reader.h"

#include <numeric>

#include "tools/video/h265_syntax.h"
#include "tools/video/rtp_h265.h"

namespace quillon::video {

namespace {

// Takes a byte stream to NAL units, then to access units, then to a presentation position for
// each. Splitting checks sizes and header bits, and grouping relies on that when it reads a
// slice's third byte without a size check. The last step parses slice headers against the
// parameter sets met so far, so units must stay in decoding order. Error texts name a NAL unit by
// its index and byte offset.
std::string at_offset(std::size_t index, std::size_t offset) {
  return "NAL unit " + std::to_string(index) + " at byte " + std::to_string(offset);
}

// Two or more zeros before the 1 are accepted, so both 00 00 01 and 00 00 00 01 pass. A stream of
// zeros alone fails because the count reaches its size.
bool begins_with_start_code(std::span<const unsigned char> stream) {
  std::size_t zeros = 0;
  while (zeros < stream.size() && stream[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros < stream.size() && stream[zeros] == 0x01;
}

// Types that begin an access unit when they follow a slice segment.
bool h265_prefix(unsigned type) {
  return (type >= kH265Vps && type <= kH265AccessUnitDelimiter) || type == kH265PrefixSei ||
         (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

}  // namespace

bool looks_like_h265(std::span<const unsigned char> stream) {
  if (!begins_with_start_code(stream)) return false;
  // The first 256 bytes bound the scan on a long file. The unit may be cut there, but its two
  // header bytes are enough.
  const std::vector<NalUnit> first = start_code_units(stream.first(std::min<std::size_t>(stream.size(), 256)));
  if (first.empty() || first[0].size() < 2) return false;
  const NalUnit nal = first[0];
  const unsigned type = h265_nal_type(nal);
  // The mask 0x81 covers the forbidden bit and the top bit of the layer id; a second byte of 1
  // means the other layer bits are 0 and the temporal id is 0. A VPS beginning 40 01 passes, since
  // 0x40 >> 1 is 32.
  return (nal[0] & 0x81) == 0 && nal[1] == 0x01 &&
         ((type >= kH265Vps && type <= kH265AccessUnitDelimiter) || type == kH265PrefixSei);
}

bool split_h265_annexb(std::span<const unsigned char> stream, std::vector<NalUnit>* nal_units, std::string* error) {
  nal_units->clear();
  if (!begins_with_start_code(stream)) {
    *error = "is not an H.265 byte stream: it does not begin with a start code";
    return false;
  }
  std::size_t empty_at = 0;
  *nal_units = start_code_units(stream, &empty_at);
  // An offset below the stream's size marks an empty unit. The loop counts the units that start
  // before it, which gives the index to report.
  if (empty_at < stream.size()) {
    std::size_t index = 0;
    while (index < nal_units->size() && (*nal_units)[index].data() < stream.data() + empty_at) ++index;
    *error = "has an empty " + at_offset(index, empty_at);
    return false;
  }
  for (std::size_t index = 0; index < nal_units->size(); ++index) {
    const NalUnit nal = (*nal_units)[index];
    const auto offset = static_cast<std::size_t>(nal.data() - stream.data());
    // A slice segment needs a third byte, because grouping reads its first-slice flag there.
    if (nal.size() < 2 || (h265_is_vcl(h265_nal_type(nal)) && nal.size() < 3)) {
      *error = "has a truncated " + at_offset(index, offset) + " (" + std::to_string(nal.size()) + " bytes)";
      return false;
    }
    const unsigned type = h265_nal_type(nal);
    std::string what;
    if ((nal[0] & 0x80) != 0) {
      what = " has its forbidden bit set";
    } else if ((nal[1] & 7) == 0) {
      what = " has a temporal id plus 1 of 0";
    } else if (type >= 41) {
      what = " has the type " + std::to_string(type) + ", which no byte stream holds";
    }
    if (!what.empty()) {
      *error = "is not an H.265 byte stream: " + at_offset(index, offset) + what;
      return false;
    }
  }
  if (nal_units->empty()) {
    *error = "is empty";
    return false;
  }
  return true;
}

bool group_h265_access_units(const std::vector<NalUnit>& nal_units, std::vector<AccessUnit>* units,
                             std::string* error) {
  units->clear();
  bool unit_has_slice = false;
  for (const NalUnit& nal : nal_units) {
    const unsigned type = h265_nal_type(nal);
    const bool vcl = h265_is_vcl(type);
    // first_slice_segment_in_pic_flag is the first bit after the header.
    const bool first_slice = vcl && (nal[2] & 0x80) != 0;
    // Without unit_has_slice, the parameter sets ahead of a picture would each open a unit. VPS,
    // SPS, PPS, first slice, later slice make one unit; a delimiter after them opens the next. A
    // suffix SEI or end of sequence stays with the slices before it.
    if (units->empty() || (unit_has_slice && (first_slice || h265_prefix(type)))) {
      units->emplace_back();
      unit_has_slice = false;
    }
    AccessUnit& unit = units->back();
    unit.nal_units.push_back(nal);
    if (vcl) unit_has_slice = true;
    if (h265_irap(type)) unit.idr = true;
  }
  // Units open only after a slice, so just the last can lack one. Its trailing NAL units join the
  // unit before; with fewer than two units there was no slice at all.
  if (!unit_has_slice) {
    if (units->size() < 2) {
      *error = "holds no coded picture (no slice segment NAL unit)";
      return false;
    }
    AccessUnit tail = std::move(units->back());
    units->pop_back();
    units->back().nal_units.insert(units->back().nal_units.end(), tail.nal_units.begin(), tail.nal_units.end());
  }
  return true;
}

PresentationOrder h265_presentation_order(const std::vector<AccessUnit>& units) {
  PresentationOrder order;
  order.position.resize(units.size());
  // Decoding order is the fallback that stands when the counts cannot be used.
  std::iota(order.position.begin(), order.position.end(), std::int64_t{0});
  H265ParameterSets sets;
  H265OrderCounter counter;
  std::vector<std::int64_t> counts;
  std::vector<char> restarts;
  bool readable = true;
  bool sequence_start = true;
  std::optional<FrameRate> sps_rate;
  for (const AccessUnit& unit : units) {
    bool counted = false;
    for (const NalUnit& nal : unit.nal_units) {
      const unsigned type = h265_nal_type(nal);
      if (type == kH265Vps && !order.vui_rate) order.vui_rate = h265_vps_frame_rate(nal);
      if (type == kH265Sps || type == kH265Pps) sets.take(nal);
      if (type == kH265Sps && !sps_rate) {
        // A table of its own isolates this SPS, so the rate does not come from another id in
        // `sets`.
        H265ParameterSets one;
        if (one.take(nal) && !one.sps.empty()) sps_rate = h265_sps_frame_rate(one.sps.begin()->second);
      }
      // This comes before the skip below, as an end of sequence follows its unit's slices and must
      // affect the next picture.
      if (type == kH265EndOfSequence) sequence_start = true;
      if (counted || !h265_is_vcl(type)) continue;
      H265SliceHeader header;
      const SliceParse parsed = parse_h265_slice_header(nal, sets, &header);
      if (parsed == SliceParse::kCutShort && &unit == &units.back()) order.cut_short_slice = nal;
      if (parsed != SliceParse::kComplete || !header.first_slice_segment) continue;
      bool restart = false;
      counts.push_back(counter.next(header, sequence_start, &restart));
      restarts.push_back(restart);
      sequence_start = false;
      counted = true;
    }
    if (!counted) readable = false;
  }
  if (!order.vui_rate) order.vui_rate = sps_rate;
  // One unit without a readable first slice would leave counts and units out of step, so the whole
  // stream then keeps decoding order.
  if (readable && counts.size() == units.size()) order_by_counts(counts, restarts, &order);
  return order;
}

}  // namespace quillon::video
