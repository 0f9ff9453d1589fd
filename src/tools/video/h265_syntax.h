// SPDX-License-Identifier: GPL-3.0-or-later
// The few fields of H.265 parameter sets and slice segment headers that
// timing and picture types need, read without decoding: the VPS's timing
// and the SPS's VUI timing (frame rate), the SPS's log2_max_pic_order_cnt_lsb, the PPS fields in
// front of slice_pic_order_cnt_lsb, and each picture's slice type and
// picture order count (H.265 8.3.1).
//
// Parsers take a NAL unit with its two-byte header (emulation prevention
// bytes in place) and return false when the unit is too short or breaks its
// syntax.
#ifndef QUILLON_TOOLS_VIDEO_H265_SYNTAX_H_
#define QUILLON_TOOLS_VIDEO_H265_SYNTAX_H_

#include <cstdint>
#include <map>
#include <optional>

#include "tools/video/annexb_reader.h"
#include "tools/video/frame_rate.h"
#include "tools/video/h264_syntax.h"
#include "tools/video/h265_nal.h"

namespace quillon::video {

struct H265SequenceParameters {
  unsigned id = 0;
  bool separate_colour_plane = false;
  unsigned log2_max_pic_order_cnt_lsb = 4;
  // VUI timing: frames per second = time_scale / num_units_in_tick.
  std::uint32_t num_units_in_tick = 0;
  std::uint32_t time_scale = 0;
};

struct H265PictureParameters {
  unsigned id = 0;
  unsigned sps_id = 0;
  bool dependent_slice_segments_enabled = false;
  bool output_flag_present = false;
  unsigned num_extra_slice_header_bits = 0;
};

// The parameter sets seen so far, by id.
struct H265ParameterSets {
  std::map<unsigned, H265SequenceParameters> sps;
  std::map<unsigned, H265PictureParameters> pps;
  // Reads an SPS or PPS NAL unit into the table; other units are ignored.
  // False when it is one and does not parse.
  bool take(NalUnit nal);
};

// The frame rate of a VPS's timing information, or of an SPS's VUI timing,
// when it has it.
std::optional<FrameRate> h265_vps_frame_rate(NalUnit vps);
std::optional<FrameRate> h265_sps_frame_rate(const H265SequenceParameters& sps);

struct H265SliceHeader {
  unsigned nal_type = 0;
  unsigned temporal_id = 0;
  bool first_slice_segment = false;
  unsigned pps_id = 0;
  unsigned slice_type = 0;  // SliceType: 0 B, 1 P, 2 I
  std::uint32_t pic_order_cnt_lsb = 0;
  unsigned log2_max_pic_order_cnt_lsb = 4;
};

enum H265SliceType : unsigned { kH265SliceB = 0, kH265SliceP = 1, kH265SliceI = 2 };

// Reads the header of the first slice segment of a picture, up to
// slice_pic_order_cnt_lsb, against `sets`. A dependent or later slice
// segment gives only its first fields (and kComplete).
SliceParse parse_h265_slice_header(NalUnit nal, const H265ParameterSets& sets, H265SliceHeader* header);

// Picture order counts of the pictures of a stream in decoding order.
class H265OrderCounter {
 public:
  // The count of the picture whose first slice segment is `header`;
  // `sequence_start` when it follows an end of sequence NAL unit (or begins
  // the stream). Sets *restart when the picture is an IRAP picture that
  // begins a new coded video sequence (NoRaslOutputFlag), whose pictures are
  // all shown after those before it.
  std::int64_t next(const H265SliceHeader& header, bool sequence_start, bool* restart);

 private:
  std::int64_t prev_tid0_poc_ = 0;
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H265_SYNTAX_H_
