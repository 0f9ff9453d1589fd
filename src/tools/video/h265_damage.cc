// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h265_damage.h"

#include "tools/video/rtp_h265.h"

namespace quillon::video {

// Parameter sets are stored as the loop meets them, so a slice header is read against those sent
// before it. The two flags carry damage from one call to the next, which is why pictures must come
// in decoding order.
bool H265ReferenceDamage::next(const std::vector<NalUnit>& sent_nal_units, bool lost_data, PictureType* type) {
  H265SliceHeader header;
  bool read = false;
  for (const NalUnit& nal : sent_nal_units) {
    const unsigned unit_type = h265_nal_type(nal);
    if (unit_type == kH265Sps || unit_type == kH265Pps) sets_.take(nal);
    if (read || !h265_is_vcl(unit_type)) continue;
    read = parse_h265_slice_header(nal, sets_, &header) == SliceParse::kComplete && header.first_slice_segment;
  }
  if (!read) {
    header = H265SliceHeader{};
    header.nal_type = 1;  // TRAIL_R
    header.slice_type = kH265SliceP;
  }
  const unsigned unit_type = header.nal_type;
  const bool rasl = unit_type == kH265RaslN || unit_type == kH265RaslR;
  const bool reference = !h265_sub_layer_non_reference(unit_type);
  bool damaged = lost_data;
  if (h265_irap(unit_type)) {
    // The old flag moves aside before it is overwritten, because RASL pictures may still predict
    // across this IRAP picture.
    damage_before_irap_ = damage_;
    damage_ = lost_data;
    *type = PictureType::kIrap;
    return damaged;
  }
  const bool intra = header.slice_type == kH265SliceI;
  if (!intra) damaged = damaged || damage_ || (rasl && damage_before_irap_);
  // A damaged RASL reference marks the older flag alone, so later non-RASL pictures are not
  // counted as damaged through it.
  if (damaged && reference) (rasl ? damage_before_irap_ : damage_) = true;
  *type = intra ? PictureType::kIntra : header.slice_type == kH265SliceB ? PictureType::kBipredicted
                                                                        : PictureType::kPredicted;
  return damaged;
}

}  // namespace quillon::video
