// SPDX-License-Identifier: GPL-3.0-or-later
// Which decoded pictures of an H.265 stream carry damage, followed without
// decoding it, and the type of each picture from its first slice segment:
// IRAP, or I, P, B by the slice type. A picture is damaged when it lost
// slice data or may predict from a damaged reference. The reference picture
// sets are not followed: an inter picture is taken to be able to reference
// every reference picture since the last IRAP picture, and the RASL pictures
// of a CRA picture those before it as well. An IRAP picture that arrived
// whole is clean; sub-layer non-reference pictures pass no damage on.
#ifndef QUILLON_TOOLS_VIDEO_H265_DAMAGE_H_
#define QUILLON_TOOLS_VIDEO_H265_DAMAGE_H_

#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/h265_syntax.h"
#include "tools/video/reference_damage.h"

namespace quillon::video {

class H265ReferenceDamage {
 public:
  // Takes the next access unit as sent, in decoding order, and whether it
  // lost slice data; returns whether its picture is damaged, and sets *type.
  // A unit whose first slice segment header cannot be read is taken as a P
  // reference picture.
  bool next(const std::vector<NalUnit>& sent_nal_units, bool lost_data, PictureType* type);

 private:
  H265ParameterSets sets_;
  bool damage_ = false;               // a damaged reference picture since the last IRAP picture
  bool damage_before_irap_ = false;   // one that the RASL pictures of the last IRAP picture may reference
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H265_DAMAGE_H_
