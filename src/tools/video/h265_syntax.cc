// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h265_syntax.h"

#include <algorithm>
#include <vector>

#include "tools/video/rbsp_bit_reader.h"
#include "tools/video/rtp_h265.h"

namespace quillon::video {

namespace {

// Reads parameter sets and slice headers field by field, and extends the few order count bits of a
// slice into full counts. H265ParameterSets::take stores each SPS and PPS by id;
// parse_h265_slice_header finds the PPS and through it the SPS, so both must be taken before the
// slice. H265OrderCounter::next works from the header and the last anchor picture, so it needs
// pictures in decoding order. Parsers read several fields and then test overrun(), so values count
// only after that test.
constexpr std::size_t kNalHeaderBytes = 2;

// Long runs go 32 bits at a time: 96 bits take three reads and a last one of 0 bits. The overrun
// test ends the loop early on short data.
void skip_bits(RbspBitReader& bits, unsigned count) {
  for (; count >= 32 && !bits.overrun(); count -= 32) bits.u(32);
  bits.u(count);
}

// profile_tier_level(1, max_sub_layers_minus1): nothing of it is needed.
void skip_profile_tier_level(RbspBitReader& bits, unsigned max_sub_layers_minus1) {
  constexpr unsigned kProfileBits = 88;
  constexpr unsigned kLevelBits = 8;
  skip_bits(bits, kProfileBits + kLevelBits);
  // Both callers reject max_sub_layers_minus1 above 6 first, which keeps the indexes inside these
  // arrays.
  bool profile_present[8] = {};
  bool level_present[8] = {};
  for (unsigned i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = bits.flag();
    level_present[i] = bits.flag();
  }
  // The presence flags are padded to eight pairs. With 2 sub-layers, 4 flag bits and 12 padding
  // bits make 16.
  if (max_sub_layers_minus1 > 0) skip_bits(bits, 2 * (8 - max_sub_layers_minus1));
  // A second loop is needed because all the flags come before the first sub-layer's data.
  for (unsigned i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i]) skip_bits(bits, kProfileBits);
    if (level_present[i]) skip_bits(bits, kLevelBits);
  }
}

void skip_scaling_list_data(RbspBitReader& bits) {
  for (unsigned size_id = 0; size_id < 4; ++size_id) {
    // The largest size has matrices 0 and 3 only, hence the step of 3.
    for (unsigned matrix = 0; matrix < 6 && !bits.overrun(); matrix += size_id == 3 ? 3 : 1) {
      if (!bits.flag()) {
        bits.ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Gives 16 coefficients for size 0 and 64 for size 1; sizes 2 and 3 are capped at 64 and
      // carry one extra DC value first.
      const unsigned coefficients = std::min(64u, 1u << (4 + (size_id << 1)));
      if (size_id > 1) bits.se();
      for (unsigned i = 0; i < coefficients && !bits.overrun(); ++i) bits.se();
    }
  }
}

// st_ref_pic_set(index) of an SPS; gives NumDeltaPocs of the set, or -1 when broken.
int skip_short_term_set(RbspBitReader& bits, unsigned index, const std::vector<int>& delta_pocs) {
  // Set 0 has no set before it, so its prediction flag is absent and must not be read.
  if (index != 0 && bits.flag()) {  // inter_ref_pic_set_prediction_flag: from the set before
    bits.flag();  // delta_rps_sign
    bits.ue();    // abs_delta_rps_minus1
    int count = 0;
    // The bound is inclusive: a set predicted from one with 2 entries has 3 candidates, the extra
    // one being for the reference set itself.
    for (int j = 0; j <= delta_pocs[index - 1] && !bits.overrun(); ++j) {
      const bool used = bits.flag();
      // The second flag is present only when the first is 0, so the short circuit keeps the reader
      // aligned. Bits 1, 01, 00 give a count of 2.
      if (used || bits.flag()) ++count;
    }
    return count;
  }
  const unsigned negative = bits.ue();
  const unsigned positive = bits.ue();
  if (negative > 16 || positive > 16) return -1;
  for (unsigned i = 0; i < negative + positive; ++i) {
    bits.ue();
    bits.flag();
  }
  return static_cast<int>(negative + positive);
}

// The VUI timing that ends the fields of the SPS which matter here; the
// rest of the SPS is not read. Leaves the rate unknown when anything is off.
void read_sps_timing(RbspBitReader& bits, unsigned max_sub_layers_minus1, H265SequenceParameters* sps) {
  const bool ordering_for_each = bits.flag();
  // With the flag clear, one entry is present, for the highest sub-layer, and the loop runs once.
  for (unsigned i = ordering_for_each ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    for (int k = 0; k < 3; ++k) bits.ue();
  }
  for (int k = 0; k < 6; ++k) bits.ue();  // block sizes and transform depths
  // The second flag exists only when the first is set; it tells whether list data follows.
  if (bits.flag() && bits.flag()) skip_scaling_list_data(bits);
  bits.u(2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (bits.flag()) {  // pcm_enabled_flag
    bits.u(8);
    bits.ue();
    bits.ue();
    bits.flag();
  }
  const unsigned sets = bits.ue();
  if (sets > 64) return;
  std::vector<int> delta_pocs;
  for (unsigned i = 0; i < sets && !bits.overrun(); ++i) {
    delta_pocs.push_back(skip_short_term_set(bits, i, delta_pocs));
    // The next set may be predicted from this count, so a broken one makes the remaining bits
    // unreadable.
    if (delta_pocs.back() < 0 || delta_pocs.back() > 32) return;
  }
  if (bits.flag()) {  // long_term_ref_pics_present_flag
    const unsigned count = bits.ue();
    if (count > 32) return;
    // Each entry is an order count of the SPS's lsb width plus one used flag, so that width must
    // be set before this function runs.
    for (unsigned i = 0; i < count; ++i) bits.u(sps->log2_max_pic_order_cnt_lsb + 1);
  }
  bits.u(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  if (!bits.flag()) return;  // vui_parameters_present_flag
  if (bits.flag() && bits.u(8) == 255) bits.u(32);  // aspect ratio, with a sample aspect ratio
  if (bits.flag()) bits.flag();                     // overscan
  if (bits.flag()) {                                // video signal type
    bits.u(4);  // video_format, video_full_range_flag
    if (bits.flag()) bits.u(24);
  }
  if (bits.flag()) {  // chroma sample location
    bits.ue();
    bits.ue();
  }
  bits.u(3);  // neutral_chroma, field_seq, frame_field_info_present
  if (bits.flag()) {  // default display window
    for (int k = 0; k < 4; ++k) bits.ue();
  }
  if (!bits.flag()) return;
  const auto num_units_in_tick = static_cast<std::uint32_t>(bits.u(32));
  const auto time_scale = static_cast<std::uint32_t>(bits.u(32));
  // The values stay in locals until this test, so a VUI cut short leaves both fields 0, which
  // timing_rate takes as unknown.
  if (bits.overrun()) return;
  sps->num_units_in_tick = num_units_in_tick;
  sps->time_scale = time_scale;
}

bool parse_sps(NalUnit nal, H265SequenceParameters* sps) {
  RbspBitReader bits(nal, kNalHeaderBytes);
  bits.u(4);  // sps_video_parameter_set_id
  const auto max_sub_layers_minus1 = static_cast<unsigned>(bits.u(3));
  bits.flag();  // sps_temporal_id_nesting_flag
  if (max_sub_layers_minus1 > 6) return false;
  skip_profile_tier_level(bits, max_sub_layers_minus1);
  sps->id = bits.ue();
  const unsigned chroma_format_idc = bits.ue();
  if (chroma_format_idc == 3) sps->separate_colour_plane = bits.flag();
  bits.ue();  // pic_width_in_luma_samples
  bits.ue();  // pic_height_in_luma_samples
  if (bits.flag()) {  // conformance window
    for (int i = 0; i < 4; ++i) bits.ue();
  }
  bits.ue();  // bit_depth_luma_minus8
  bits.ue();  // bit_depth_chroma_minus8
  const unsigned lsb_minus4 = bits.ue();
  sps->log2_max_pic_order_cnt_lsb = lsb_minus4 + 4;
  // The width ends up between 4 and 16 bits. This test comes before the timing is read, as a
  // failure there costs only the frame rate and the SPS is still accepted.
  if (bits.overrun() || sps->id > 15 || chroma_format_idc > 3 || lsb_minus4 > 12) return false;
  read_sps_timing(bits, max_sub_layers_minus1, sps);
  return true;
}

bool parse_pps(NalUnit nal, H265PictureParameters* pps) {
  RbspBitReader bits(nal, kNalHeaderBytes);
  pps->id = bits.ue();
  pps->sps_id = bits.ue();
  pps->dependent_slice_segments_enabled = bits.flag();
  pps->output_flag_present = bits.flag();
  pps->num_extra_slice_header_bits = static_cast<unsigned>(bits.u(3));
  // Whether the named SPS exists is not checked here but at the slice, so a PPS may arrive before
  // its SPS.
  return !bits.overrun() && pps->id <= 63 && pps->sps_id <= 15;
}

// A picture each tick (H.265 has no field factor of two, unlike H.264).
std::optional<FrameRate> timing_rate(std::uint32_t num_units_in_tick, std::uint32_t time_scale) {
  // A zero in either field means no timing. 30000 over 1001 gives about 29.97 frames per second;
  // rates above 1000 are dropped as implausible.
  if (num_units_in_tick == 0 || time_scale == 0) return std::nullopt;
  const FrameRate rate = reduced(time_scale, num_units_in_tick);
  if (rate.frames_per_second() > 1000) return std::nullopt;
  return rate;
}

}  // namespace

// Each set is parsed into a local and stored only on success. A broken one therefore leaves the
// earlier set with its id in place, while a good one replaces it.
bool H265ParameterSets::take(NalUnit nal) {
  if (nal.size() < kNalHeaderBytes) return false;
  const unsigned type = h265_nal_type(nal);
  if (type == kH265Sps) {
    H265SequenceParameters parsed;
    if (!parse_sps(nal, &parsed)) return false;
    sps[parsed.id] = parsed;
  } else if (type == kH265Pps) {
    H265PictureParameters parsed;
    if (!parse_pps(nal, &parsed)) return false;
    pps[parsed.id] = parsed;
  }
  return true;
}

std::optional<FrameRate> h265_vps_frame_rate(NalUnit vps) {
  if (vps.size() < kNalHeaderBytes || h265_nal_type(vps) != kH265Vps) return std::nullopt;
  RbspBitReader bits(vps, kNalHeaderBytes);
  bits.u(4 + 1 + 1 + 6);  // id, base layer flags, max_layers_minus1
  const auto max_sub_layers_minus1 = static_cast<unsigned>(bits.u(3));
  bits.flag();  // vps_temporal_id_nesting_flag
  bits.u(16);   // vps_reserved_0xffff_16bits
  if (max_sub_layers_minus1 > 6) return std::nullopt;
  skip_profile_tier_level(bits, max_sub_layers_minus1);
  const bool ordering_for_each = bits.flag();
  for (unsigned i = ordering_for_each ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    bits.ue();
    bits.ue();
    bits.ue();
  }
  const auto max_layer_id = static_cast<unsigned>(bits.u(6));
  const unsigned layer_sets_minus1 = bits.ue();
  if (layer_sets_minus1 > 1023) return std::nullopt;
  // Set 0 is not coded, so the loop starts at 1. Each set has one flag per layer id from 0 to
  // max_layer_id.
  for (unsigned i = 1; i <= layer_sets_minus1 && !bits.overrun(); ++i) skip_bits(bits, max_layer_id + 1);
  if (!bits.flag()) return std::nullopt;  // vps_timing_info_present_flag
  const auto num_units_in_tick = static_cast<std::uint32_t>(bits.u(32));
  const auto time_scale = static_cast<std::uint32_t>(bits.u(32));
  if (bits.overrun()) return std::nullopt;
  return timing_rate(num_units_in_tick, time_scale);
}

std::optional<FrameRate> h265_sps_frame_rate(const H265SequenceParameters& sps) {
  return timing_rate(sps.num_units_in_tick, sps.time_scale);
}

SliceParse parse_h265_slice_header(NalUnit nal, const H265ParameterSets& sets, H265SliceHeader* header) {
  *header = H265SliceHeader{};
  if (nal.size() < kNalHeaderBytes + 1) return SliceParse::kCutShort;
  header->nal_type = h265_nal_type(nal);
  // A coded 0 would wrap round in h265_temporal_id, so it is read as layer 0.
  header->temporal_id = (nal[1] & 7u) == 0 ? 0 : h265_temporal_id(nal);
  RbspBitReader bits(nal, kNalHeaderBytes);
  header->first_slice_segment = bits.flag();
  if (h265_irap(header->nal_type)) bits.flag();  // no_output_of_prior_pics_flag
  header->pps_id = bits.ue();
  if (bits.overrun()) return SliceParse::kCutShort;
  if (header->pps_id > 63) return SliceParse::kBroken;
  // Later segments stop before the parameter lookup, with slice_type still at its default 0, which
  // equals B. Callers must test first_slice_segment before using the type or count.
  if (!header->first_slice_segment) return SliceParse::kComplete;
  const auto pps_at = sets.pps.find(header->pps_id);
  if (pps_at == sets.pps.end()) return SliceParse::kNoParameters;
  const H265PictureParameters& pps = pps_at->second;
  const auto sps_at = sets.sps.find(pps.sps_id);
  if (sps_at == sets.sps.end()) return SliceParse::kNoParameters;
  const H265SequenceParameters& sps = sps_at->second;
  bits.u(pps.num_extra_slice_header_bits);
  header->slice_type = bits.ue();
  if (pps.output_flag_present) bits.flag();
  if (sps.separate_colour_plane) bits.u(2);
  header->log2_max_pic_order_cnt_lsb = sps.log2_max_pic_order_cnt_lsb;
  // IDR pictures carry no order count bits, so the lsb stays 0 for them.
  if (header->nal_type != kH265IdrWRadl && header->nal_type != kH265IdrNLp) {
    header->pic_order_cnt_lsb = static_cast<std::uint32_t>(bits.u(sps.log2_max_pic_order_cnt_lsb));
  }
  // Slice data must follow the header, so ending exactly at the last bit also counts as cut short.
  // This is tested before the slice type, whose bits may lie past the end.
  if (bits.overrun() || bits.at_end()) return SliceParse::kCutShort;
  if (header->slice_type > kH265SliceI) return SliceParse::kBroken;
  return SliceParse::kComplete;
}

std::int64_t H265OrderCounter::next(const H265SliceHeader& header, bool sequence_start, bool* restart) {
  const unsigned type = header.nal_type;
  const bool irap = h265_irap(type);
  // IDR and BLA pictures begin a coded video sequence; a CRA picture does at
  // the start of the stream or after an end of sequence.
  *restart = irap && (type < kH265Cra || sequence_start);
  const std::int64_t max_lsb = std::int64_t{1} << header.log2_max_pic_order_cnt_lsb;
  const auto lsb = static_cast<std::int64_t>(header.pic_order_cnt_lsb);
  std::int64_t msb = 0;
  if (!*restart) {
    // The mask also works for a negative count: with 16 values, -3 gives lsb 13 and msb -16.
    const std::int64_t prev_lsb = prev_tid0_poc_ & (max_lsb - 1);
    const std::int64_t prev_msb = prev_tid0_poc_ - prev_lsb;
    msb = prev_msb;
    // Picks the msb that puts the count nearest the anchor. With a range of 16, anchor 14 and lsb
    // 2 differ by 12, so the count is 16 + 2 = 18; anchor 18 and lsb 13 give 0 + 13 = 13. A drop
    // of exactly half the range counts as a wrap forward, a rise of half does not.
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
      msb += max_lsb;
    } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
      msb -= max_lsb;
    }
  }
  const std::int64_t count = msb + lsb;
  // Only pictures of temporal layer 0 that are neither leading (RADL, RASL)
  // nor sub-layer non-reference pictures anchor the next counts.
  const bool leading = type >= 6 && type <= 9;
  // Other pictures still get a count but leave the anchor alone, so losing or dropping them would
  // not shift later counts.
  if (header.temporal_id == 0 && !leading && !h265_sub_layer_non_reference(type)) prev_tid0_poc_ = count;
  return count;
}

}  // namespace quillon::video
