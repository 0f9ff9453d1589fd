// SPDX-License-Identifier: GPL-3.0-or-later
// H.265 NAL unit types and the fields of the two-byte NAL unit header that
// both the RTP payload format and the stream's syntax read: F (1 bit), type
// (6), layer id (6), temporal id plus 1 (3).
#ifndef QUILLON_TOOLS_VIDEO_H265_NAL_H_
#define QUILLON_TOOLS_VIDEO_H265_NAL_H_

#include "tools/video/annexb_reader.h"

namespace quillon::video {

enum H265NalType : unsigned {
  kH265RaslN = 8,
  kH265RaslR = 9,
  kH265BlaWLp = 16,
  kH265IdrWRadl = 19,
  kH265IdrNLp = 20,
  kH265Cra = 21,
  kH265Vps = 32,
  kH265Sps = 33,
  kH265Pps = 34,
  kH265AccessUnitDelimiter = 35,
  kH265EndOfSequence = 36,
  kH265EndOfBitstream = 37,
  kH265FillerData = 38,
  kH265PrefixSei = 39,
  kH265SuffixSei = 40,
  kH265Aggregation = 48,    // RTP only
  kH265Fragmentation = 49,  // RTP only
  kH265Paci = 50,           // RTP only
};

// REQUIRES: nal.size() >= 1.
inline unsigned h265_nal_type(NalUnit nal) { return (nal[0] >> 1) & 0x3f; }
// REQUIRES: nal.size() >= 2 and nal[1] & 7 != 0.
inline unsigned h265_temporal_id(NalUnit nal) { return (nal[1] & 7u) - 1; }
// Slice segments of a coded picture (types 0 to 31).
inline bool h265_is_vcl(unsigned type) { return type < 32; }
// Sub-layer non-reference pictures: the even types up to 14.
inline bool h265_sub_layer_non_reference(unsigned type) { return type <= 14 && type % 2 == 0; }
// Intra random access point pictures (types 16 to 23).
inline bool h265_irap(unsigned type) { return type >= 16 && type <= 23; }

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H265_NAL_H_
