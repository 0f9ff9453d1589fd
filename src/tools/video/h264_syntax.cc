// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h264_syntax.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "tools/video/rbsp_bit_reader.h"

namespace quillon::video {

namespace {

// Tells parse_sps whether the chroma format, bit depth and scaling list fields follow the SPS id.
// A profile missing from this list would have all its later fields read from the wrong bit
// position.
bool high_profile(unsigned profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
    case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Walks a list only to find where it ends. Once next becomes 0 no more deltas are coded and the
// remaining entries repeat last, so the loop must stop reading bits: a first delta of -8 gives (8
// - 8 + 256) % 256 = 0 and uses up a single code.
void skip_scaling_list(RbspBitReader& bits, int size) {
  std::int64_t last = 8;
  std::int64_t next = 8;
  for (int j = 0; j < size && !bits.overrun(); ++j) {
    if (next != 0) next = (last + bits.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Everything ahead of the timing fields is optional and has to be stepped over bit for bit.
// Without timing, both fields keep their 0, which vui_frame_rate takes as no rate.
void read_vui_timing(RbspBitReader& bits, SequenceParameters* sps) {
  if (bits.flag() && bits.u(8) == 255) bits.u(32);  // aspect ratio, with a sample aspect ratio
  if (bits.flag()) bits.flag();                     // overscan
  if (bits.flag()) {                                // video signal type
    bits.u(4);
    if (bits.flag()) bits.u(24);                    // colour description
  }
  if (bits.flag()) {                                // chroma sample location
    bits.ue();
    bits.ue();
  }
  if (bits.flag()) {
    sps->num_units_in_tick = static_cast<std::uint32_t>(bits.u(32));
    sps->time_scale = static_cast<std::uint32_t>(bits.u(32));
  }
}

// Fields are read strictly in stream order, since each one's position depends on those before it;
// unused ones are read and discarded. Range checks mostly wait until the end, so *sps may hold
// partial values when this returns false.
bool parse_sps(NalUnit nal, SequenceParameters* sps) {
  RbspBitReader bits(nal);
  const unsigned profile = static_cast<unsigned>(bits.u(8));
  bits.u(16);  // constraint flags, level
  sps->id = bits.ue();
  if (high_profile(profile)) {
    sps->chroma_format_idc = bits.ue();
    if (sps->chroma_format_idc == 3) sps->separate_colour_plane = bits.flag();
    bits.ue();
    bits.ue();
    bits.flag();
    if (bits.flag()) {
      // The first six lists are 4x4 with 16 entries, the others 8x8 with 64. Only 4:4:4
      // (chroma_format_idc 3) has six 8x8 lists instead of two.
      for (int i = 0; i < (sps->chroma_format_idc == 3 ? 12 : 8); ++i) {
        if (bits.flag()) skip_scaling_list(bits, i < 6 ? 16 : 64);
      }
    }
  }
  sps->log2_max_frame_num = bits.ue() + 4;
  sps->pic_order_cnt_type = bits.ue();
  if (sps->pic_order_cnt_type == 0) {
    sps->log2_max_pic_order_cnt_lsb = bits.ue() + 4;
  } else if (sps->pic_order_cnt_type == 1) {
    sps->delta_pic_order_always_zero = bits.flag();
    sps->offset_for_non_ref_pic = bits.se();
    sps->offset_for_top_to_bottom_field = bits.se();
    const unsigned cycle = bits.ue();
    // Checked before the loop, so that a damaged count cannot make the vector grow without limit.
    if (cycle > 255) return false;
    for (unsigned i = 0; i < cycle; ++i) sps->offset_for_ref_frame.push_back(bits.se());
  }
  sps->max_num_ref_frames = bits.ue();
  bits.flag();  // gaps_in_frame_num_value_allowed_flag
  const std::uint32_t width_mbs = bits.ue() + 1;
  const std::uint32_t height_map_units = bits.ue() + 1;
  sps->pic_size_in_map_units = width_mbs * height_map_units;
  sps->frame_mbs_only = bits.flag();
  if (!sps->frame_mbs_only) bits.flag();
  bits.flag();  // direct_8x8_inference_flag
  if (bits.flag()) {
    for (int i = 0; i < 4; ++i) bits.ue();
  }
  if (bits.flag()) read_vui_timing(bits, sps);
  // The limits on the log2 fields bound the shifts and bit reads made with them later. With both
  // dimensions at most 1024, the product stored above is at most 2^20 and has not wrapped.
  return !bits.overrun() && sps->id < 32 && sps->log2_max_frame_num <= 16 &&
         sps->pic_order_cnt_type <= 2 && sps->log2_max_pic_order_cnt_lsb <= 16 &&
         width_mbs <= 1024 && height_map_units <= 1024;
}

// Needs no SPS: the SPS id is only noted and looked up when a slice is parsed, so the two sets may
// arrive in either order. Fields after redundant_pic_cnt_present are left unread.
bool parse_pps(NalUnit nal, PictureParameters* pps) {
  RbspBitReader bits(nal);
  pps->id = bits.ue();
  pps->sps_id = bits.ue();
  pps->entropy_coding_mode = bits.flag();
  pps->bottom_field_pic_order_in_frame_present = bits.flag();
  pps->num_slice_groups = bits.ue() + 1;
  if (pps->num_slice_groups > 8) return false;
  if (pps->num_slice_groups > 1) {
    pps->slice_group_map_type = bits.ue();
    const unsigned type = pps->slice_group_map_type;
    // Each map type has its own layout: type 0 a run length per group, type 2 two corners for each
    // group but the last, type 6 a group number per map unit. Type 1 has no further fields.
    if (type == 0) {
      for (unsigned g = 0; g < pps->num_slice_groups; ++g) bits.ue();
    } else if (type == 2) {
      for (unsigned g = 0; g + 1 < pps->num_slice_groups; ++g) {
        bits.ue();
        bits.ue();
      }
    } else if (type >= 3 && type <= 5) {
      bits.flag();
      pps->slice_group_change_rate = bits.ue() + 1;  // ue() < 2^32 - 1: never 0
    } else if (type == 6) {
      const std::uint32_t units = bits.ue() + 1;
      unsigned width = 0;
      while ((1u << width) < pps->num_slice_groups) ++width;
      // The unit count comes from the stream and can be huge, so the loop also stops when the data
      // runs out.
      for (std::uint32_t i = 0; i < units && !bits.overrun(); ++i) bits.u(width);
    }
  }
  pps->num_ref_idx_l0_default = bits.ue() + 1;
  pps->num_ref_idx_l1_default = bits.ue() + 1;
  pps->weighted_pred = bits.flag();
  pps->weighted_bipred_idc = static_cast<unsigned>(bits.u(2));
  bits.se();  // pic_init_qp_minus26
  bits.se();  // pic_init_qs_minus26
  bits.se();  // chroma_qp_index_offset
  pps->deblocking_filter_control_present = bits.flag();
  bits.flag();  // constrained_intra_pred_flag
  pps->redundant_pic_cnt_present = bits.flag();
  return !bits.overrun() && pps->id < 256 && pps->sps_id < 32 && pps->num_ref_idx_l0_default <= 32 &&
         pps->num_ref_idx_l1_default <= 32;
}

void skip_ref_pic_list_modification(RbspBitReader& bits) {
  if (!bits.flag()) return;
  // Each operation but the closing 3 carries one value. The cap of 100 ends the loop on damaged
  // data that never gives a 3.
  for (int i = 0; i < 100 && !bits.overrun(); ++i) {
    const unsigned idc = bits.ue();
    if (idc == 3) return;
    bits.ue();
  }
}

void skip_pred_weight_table(RbspBitReader& bits, unsigned chroma_array_type, unsigned l0, unsigned l1) {
  bits.ue();
  if (chroma_array_type != 0) bits.ue();
  // Each list in turn has, per reference, an optional luma weight and offset, then an optional
  // pair for each of the two chroma planes. The caller passes 0 for l1 when there is no second
  // list.
  for (unsigned count : {l0, l1}) {
    for (unsigned i = 0; i < count && !bits.overrun(); ++i) {
      if (bits.flag()) {
        bits.se();
        bits.se();
      }
      if (chroma_array_type != 0 && bits.flag()) {
        for (int k = 0; k < 4; ++k) bits.se();
      }
    }
  }
}

// Reads dec_ref_pic_marking(); notes an operation 5.
void read_ref_pic_marking(RbspBitReader& bits, SliceHeader* header) {
  // An IDR picture has just two flags here and no list of operations, so it never sets mmco5.
  if (header->idr) {
    bits.u(2);
    return;
  }
  if (!bits.flag()) return;
  for (int i = 0; i < 100 && !bits.overrun(); ++i) {
    const unsigned operation = bits.ue();
    if (operation == 0) return;
    if (operation == 5) header->mmco5 = true;
    // Operations 1, 2, 4 and 6 carry one value, 3 carries two and 5 none. Reading a wrong number
    // would shift every later field of the slice header.
    if (operation == 1 || operation == 3) bits.ue();
    if (operation == 2) bits.ue();
    if (operation == 3 || operation == 6) bits.ue();
    if (operation == 4) bits.ue();
  }
}

// One value needs 0 bits, 4 need 2 and 5 need 3.
unsigned bits_for(std::uint64_t values) {  // Ceil(Log2(values))
  unsigned width = 0;
  while ((std::uint64_t{1} << width) < values) ++width;
  return width;
}

}  // namespace

bool ParameterSets::take(NalUnit nal) {
  const unsigned type = nal_type(nal);
  if (type == kNalSps) {
    SequenceParameters parsed;
    // Parsed into a local first, so a damaged set leaves the table as it was. A good one replaces
    // the earlier set with the same id.
    if (!parse_sps(nal, &parsed)) return false;
    sps[parsed.id] = std::move(parsed);
  } else if (type == kNalPps) {
    PictureParameters parsed;
    if (!parse_pps(nal, &parsed)) return false;
    pps[parsed.id] = parsed;
  }
  return true;
}

// Slice headers can only be read with the PPS they name and the SPS that one names, because those
// decide which fields exist and how wide they are. Feed parameter sets to ParameterSets::take
// before the slices that use them. On any result but kComplete, *header is only partly filled.
SliceParse parse_slice_header(NalUnit nal, const ParameterSets& sets, SliceHeader* header) {
  RbspBitReader bits(nal);
  *header = SliceHeader{};
  header->nal_ref_idc = (nal[0] >> 5) & 3;
  header->idr = nal_type(nal) == kNalIdrSlice;
  header->first_mb = bits.ue();
  const unsigned slice_type = bits.ue();
  header->slice_type = slice_type % 5;
  header->pps_id = bits.ue();
  // Overrun is tested first, so that a truncated unit is reported as cut short and not as broken
  // or lacking parameters.
  if (bits.overrun()) return SliceParse::kCutShort;
  if (slice_type > 9) return SliceParse::kBroken;
  const auto pps_at = sets.pps.find(header->pps_id);
  if (pps_at == sets.pps.end()) return SliceParse::kNoParameters;
  const PictureParameters& pps = pps_at->second;
  const auto sps_at = sets.sps.find(pps.sps_id);
  if (sps_at == sets.sps.end()) return SliceParse::kNoParameters;
  const SequenceParameters& sps = sps_at->second;
  if (sps.separate_colour_plane) bits.u(2);
  header->frame_num = static_cast<std::uint32_t>(bits.u(sps.log2_max_frame_num));
  if (!sps.frame_mbs_only) {
    header->field_pic = bits.flag();
    if (header->field_pic) header->bottom_field = bits.flag();
  }
  if (header->idr) bits.ue();
  // A second, bottom field delta is coded only for whole frames; a single field has no partner to
  // describe.
  const bool frame_deltas = pps.bottom_field_pic_order_in_frame_present && !header->field_pic;
  if (sps.pic_order_cnt_type == 0) {
    header->pic_order_cnt_lsb = static_cast<std::uint32_t>(bits.u(sps.log2_max_pic_order_cnt_lsb));
    if (frame_deltas) header->delta_pic_order_cnt_bottom = bits.se();
  } else if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero) {
    header->delta_pic_order_cnt[0] = bits.se();
    if (frame_deltas) header->delta_pic_order_cnt[1] = bits.se();
  }
  if (pps.redundant_pic_cnt_present) bits.ue();
  const bool b = header->slice_type == kSliceB;
  const bool p = header->slice_type == kSliceP || header->slice_type == kSliceSp;
  if (b) bits.flag();
  unsigned l0 = pps.num_ref_idx_l0_default;
  unsigned l1 = pps.num_ref_idx_l1_default;
  if ((p || b) && bits.flag()) {
    l0 = bits.ue() + 1;
    if (b) l1 = bits.ue() + 1;
  }
  // Stops before these counts drive the weight table loop.
  if (l0 > 32 || l1 > 32) return bits.overrun() ? SliceParse::kCutShort : SliceParse::kBroken;
  if (!header->intra()) skip_ref_pic_list_modification(bits);
  if (b) skip_ref_pic_list_modification(bits);
  if ((pps.weighted_pred && p) || (pps.weighted_bipred_idc == 1 && b)) {
    // With separate colour planes each plane is coded like monochrome, so the table has no chroma
    // weights.
    skip_pred_weight_table(bits, sps.separate_colour_plane ? 0 : sps.chroma_format_idc, l0, b ? l1 : 0);
  }
  if (header->nal_ref_idc != 0) read_ref_pic_marking(bits, header);
  if (pps.entropy_coding_mode && !header->intra()) bits.ue();
  bits.se();  // slice_qp_delta
  if (header->slice_type == kSliceSp || header->slice_type == kSliceSi) {
    if (header->slice_type == kSliceSp) bits.flag();
    bits.se();
  }
  // A value of 1 turns the filter off, and then the two offsets are not coded.
  if (pps.deblocking_filter_control_present && bits.ue() != 1) {
    bits.se();
    bits.se();
  }
  if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
    const std::uint64_t units = sps.pic_size_in_map_units;
    bits.u(bits_for(units / pps.slice_group_change_rate + 1));
  }
  // The header must leave slice data behind it.
  if (bits.overrun() || bits.at_end()) return SliceParse::kCutShort;
  return SliceParse::kComplete;
}

std::optional<FrameRate> vui_frame_rate(const SequenceParameters& sps) {
  // Either zero means there is no usable timing, and a zero tick would make the denominator 0.
  if (sps.num_units_in_tick == 0 || sps.time_scale == 0) return std::nullopt;
  // Two ticks make a frame: time_scale 60000 with 1001 units gives 60000/2002, about 29.97 frames
  // per second. Widening to 64 bits before doubling avoids overflow.
  return reduced(sps.time_scale, 2 * std::int64_t{sps.num_units_in_tick});
}

// Call once per picture, in decoding order, since each count builds on state left by the one
// before. Type 0 extends the coded low bits, type 1 adds up offsets from the SPS, and the
// remaining type derives the count from frame_num alone.
std::int64_t PictureOrderCounter::next(const SliceHeader& header, const SequenceParameters& sps) {
  const std::int64_t max_frame_num = std::int64_t{1} << sps.log2_max_frame_num;
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  if (sps.pic_order_cnt_type == 0) {
    const std::int64_t max_lsb = std::int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
    if (header.idr) prev_msb_ = prev_lsb_ = 0;
    const std::int64_t lsb = header.pic_order_cnt_lsb;
    std::int64_t msb = prev_msb_;
    // The low bits wrap, so a jump of half the range or more is taken as a wrap. With max_lsb 16,
    // going from 14 to 2 adds 16 and gives 18; going back from 1 to 15 subtracts 16.
    if (lsb < prev_lsb_ && prev_lsb_ - lsb >= max_lsb / 2) {
      msb += max_lsb;
    } else if (lsb > prev_lsb_ && lsb - prev_lsb_ > max_lsb / 2) {
      msb -= max_lsb;
    }
    top = msb + lsb;
    bottom = header.field_pic ? top : top + header.delta_pic_order_cnt_bottom;
    // Only reference pictures move the base, so losing or dropping a non-reference picture does
    // not disturb later counts.
    if (header.nal_ref_idc != 0) {
      prev_msb_ = msb;
      prev_lsb_ = lsb;
    }
  } else {
    std::int64_t offset = prev_mmco5_ ? 0 : prev_frame_num_offset_;
    if (header.idr) {
      offset = 0;
    } else if (prev_frame_num_ > header.frame_num) {
      // A smaller frame_num than before means it wrapped: with 4 bits, 15 followed by 0 raises the
      // offset by 16.
      offset += max_frame_num;
    }
    if (sps.pic_order_cnt_type == 1) {
      const auto cycle = static_cast<std::int64_t>(sps.offset_for_ref_frame.size());
      std::int64_t absolute = cycle != 0 ? offset + header.frame_num : 0;
      // A non-reference picture counts from the reference frame before it; offset_for_non_ref_pic
      // then moves it into place.
      if (header.nal_ref_idc == 0 && absolute > 0) --absolute;
      std::int64_t expected = 0;
      if (absolute > 0) {
        const std::int64_t per_cycle =
            std::accumulate(sps.offset_for_ref_frame.begin(), sps.offset_for_ref_frame.end(), std::int64_t{0});
        // Saturated: a damaged stream can give counts that overflow.
        const std::int64_t cycles = (absolute - 1) / cycle;
        // On overflow the product is replaced by a quarter of the 64-bit range with the sign of
        // per_cycle, which leaves room for the offsets added below.
        if (__builtin_mul_overflow(cycles, per_cycle, &expected)) expected = per_cycle > 0 ? INT64_MAX / 4 : INT64_MIN / 4;
        // Adds the part of the cycle already begun. With offsets 2 and 4 and absolute 5, two full
        // cycles give 12 and the first offset makes 14.
        for (std::int64_t i = 0; i <= (absolute - 1) % cycle; ++i) expected += sps.offset_for_ref_frame[i];
      }
      if (header.nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
      top = expected + header.delta_pic_order_cnt[0];
      bottom = header.field_pic ? expected + sps.offset_for_top_to_bottom_field + header.delta_pic_order_cnt[0]
                                : top + sps.offset_for_top_to_bottom_field + header.delta_pic_order_cnt[1];
    } else {
      // Output order equals decoding order here: a reference picture gets an even count and a
      // non-reference one the odd count just below. At offset 16 and frame_num 1 these are 34 and
      // 33.
      const std::int64_t count = header.idr ? 0 : 2 * (offset + header.frame_num) - (header.nal_ref_idc == 0);
      top = bottom = count;
    }
    prev_frame_num_offset_ = offset;
  }
  // A frame takes the earlier of its two fields, a single field its own count.
  const std::int64_t count = !header.field_pic ? std::min(top, bottom) : header.bottom_field ? bottom : top;
  prev_frame_num_ = header.frame_num;
  prev_mmco5_ = header.mmco5;
  if (header.mmco5) {
    // The picture's counts become relative to itself, and its frame_num 0.
    prev_frame_num_ = 0;
    // For a frame, top - count is how far the top field lies behind the earlier field, and 0 if it
    // is the earlier one. The count returned is still the one from before this reset.
    prev_lsb_ = header.field_pic && header.bottom_field ? 0 : top - count;
    prev_msb_ = 0;
  }
  return count;
}

}  // namespace quillon::video
