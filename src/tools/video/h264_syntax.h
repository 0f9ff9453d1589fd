// SPDX-License-Identifier: GPL-3.0-or-later
// The few fields of H.264 parameter sets and slice headers that timing and
// reference tracking need, read without decoding: the sequence's frame rate
// (VUI timing), each slice's type, frame number and picture order count
// fields, whether it is a reference, and its memory management operations.
//
// Parsers take a NAL unit with its header byte (emulation prevention bytes in
// place) and return false when the unit is too short or breaks its syntax.
#ifndef QUILLON_TOOLS_VIDEO_H264_SYNTAX_H_
#define QUILLON_TOOLS_VIDEO_H264_SYNTAX_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/frame_rate.h"

namespace quillon::video {

struct SequenceParameters {
  unsigned id = 0;
  unsigned chroma_format_idc = 1;
  bool separate_colour_plane = false;
  unsigned log2_max_frame_num = 4;
  unsigned pic_order_cnt_type = 0;
  unsigned log2_max_pic_order_cnt_lsb = 4;
  bool delta_pic_order_always_zero = false;
  std::int32_t offset_for_non_ref_pic = 0;
  std::int32_t offset_for_top_to_bottom_field = 0;
  std::vector<std::int32_t> offset_for_ref_frame;
  unsigned max_num_ref_frames = 0;
  bool frame_mbs_only = true;
  std::uint32_t pic_size_in_map_units = 0;
  // VUI timing: frames per second = time_scale / (2 * num_units_in_tick).
  std::uint32_t num_units_in_tick = 0;
  std::uint32_t time_scale = 0;
};

struct PictureParameters {
  unsigned id = 0;
  unsigned sps_id = 0;
  bool entropy_coding_mode = false;
  bool bottom_field_pic_order_in_frame_present = false;
  unsigned num_slice_groups = 1;
  unsigned slice_group_map_type = 0;
  std::uint32_t slice_group_change_rate = 1;
  unsigned num_ref_idx_l0_default = 1;
  unsigned num_ref_idx_l1_default = 1;
  bool weighted_pred = false;
  unsigned weighted_bipred_idc = 0;
  bool deblocking_filter_control_present = false;
  bool redundant_pic_cnt_present = false;
};

// The parameter sets seen so far, by id.
struct ParameterSets {
  std::map<unsigned, SequenceParameters> sps;
  std::map<unsigned, PictureParameters> pps;
  // Reads an SPS or PPS NAL unit into the table; other units are ignored.
  // False when it is one and does not parse.
  bool take(NalUnit nal);
};

enum SliceType : unsigned { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSp = 3, kSliceSi = 4 };

struct SliceHeader {
  unsigned nal_ref_idc = 0;
  bool idr = false;
  std::uint32_t first_mb = 0;
  unsigned slice_type = 0;  // 0 to 4 (the value modulo 5)
  unsigned pps_id = 0;
  std::uint32_t frame_num = 0;
  bool field_pic = false;
  bool bottom_field = false;
  std::uint32_t pic_order_cnt_lsb = 0;
  std::int32_t delta_pic_order_cnt_bottom = 0;
  std::int32_t delta_pic_order_cnt[2] = {0, 0};
  bool mmco5 = false;  // memory_management_control_operation 5: all references dropped
  bool intra() const { return slice_type == kSliceI || slice_type == kSliceSi; }
};

enum class SliceParse {
  kComplete,    // the whole header was read
  kCutShort,    // the NAL unit ends inside the header
  kNoParameters,  // its PPS or SPS has not been seen
  kBroken,      // a field out of range
};

// Reads the header of a slice NAL unit (types 1 and 5) against `sets`.
SliceParse parse_slice_header(NalUnit nal, const ParameterSets& sets, SliceHeader* header);

// The frame rate of the VUI timing, as a fraction, when the SPS has it.
std::optional<FrameRate> vui_frame_rate(const SequenceParameters& sps);

// Picture order counts (H.264 8.2.1) of the pictures of a stream in decoding
// order, for every pic_order_cnt_type. Holds the state carried from picture
// to picture.
class PictureOrderCounter {
 public:
  // The picture order count of the picture whose first slice is `header`:
  // the least of its fields' counts for a frame.
  std::int64_t next(const SliceHeader& header, const SequenceParameters& sps);

 private:
  std::int64_t prev_msb_ = 0;
  std::int64_t prev_lsb_ = 0;
  std::int64_t prev_frame_num_offset_ = 0;
  std::uint32_t prev_frame_num_ = 0;
  bool prev_mmco5_ = false;
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H264_SYNTAX_H_
