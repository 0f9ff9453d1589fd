// SPDX-License-Identifier: GPL-3.0-or-later
// Which decoded pictures carry damage, followed through the references of
// an H.264 stream without decoding it. A picture is damaged when it lost
// slice data or may predict from a damaged reference picture. An IDR
// picture, an intra picture with a recovery point SEI (for the pictures
// shown after it), or a picture whose possible references are all intact is
// clean. The possible references of an inter picture are the reference
// pictures held at its decoding: a sliding window of max_num_ref_frames,
// emptied at an IDR picture and at memory management operation 5.
// Non-reference pictures (nal_ref_idc 0) pass no damage on.
#ifndef QUILLON_TOOLS_VIDEO_REFERENCE_DAMAGE_H_
#define QUILLON_TOOLS_VIDEO_REFERENCE_DAMAGE_H_

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/h264_syntax.h"
#include "tools/video/video_codec.h"

namespace quillon::video {

// The kind of a coded picture, by its slices: IDR, intra, or with P or B slices.
// kIrap: an H.265 IRAP picture, which stands where an IDR picture stands in H.264.
enum class PictureType { kIdr, kIntra, kPredicted, kBipredicted, kIrap };
constexpr std::size_t kPictureTypes = 5;
const char* picture_type_name(PictureType type);  // "IDR", "I", "P", "B", "IRAP"

class ReferenceDamage {
 public:
  // Takes the next access unit as sent, in decoding order, and whether it
  // lost slice data; returns whether its picture is damaged, and sets *type.
  // A unit whose slice headers cannot be read is taken as a P reference picture.
  bool next(const std::vector<NalUnit>& sent_nal_units, bool lost_data, PictureType* type);

 private:
  struct Reference {
    bool damaged = false;
    std::int64_t generation = 0;  // recovery points before it
  };
  ParameterSets sets_;
  PictureOrderCounter counter_;
  std::deque<Reference> references_;
  std::int64_t generation_ = 0;
  std::int64_t recovery_count_ = 0;  // order count of the last recovery point
};

// Whether the NAL units that arrived of an access unit lack slice data of
// the sent ones: a slice or partition lost or cut, or a parameter set lost
// that did not arrive before with the same bytes. `received` must be the
// sent NAL units that arrived, in order (partial ones included).
// `parameter_sets` holds the parameter sets that arrived before; it is added to.
// For H.265 the slices are slice segments and the parameter sets VPS, SPS and PPS.
bool lost_slice_data(const std::vector<NalUnit>& sent, const std::vector<NalUnit>& received,
                     std::set<std::vector<unsigned char>>* parameter_sets, VideoCodec codec = VideoCodec::kH264);

// Whether an SEI NAL unit holds a recovery point message.
bool has_recovery_point(NalUnit sei);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_REFERENCE_DAMAGE_H_
