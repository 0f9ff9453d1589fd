// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an H.265 Annex B byte stream: its NAL units (two-byte headers),
// grouped into access units, and the presentation position of each from
// the picture order counts of its slice segment headers. The NAL units
// point into the caller's buffer, which must outlive them.
#ifndef QUILLON_TOOLS_VIDEO_H265_READER_H_
#define QUILLON_TOOLS_VIDEO_H265_READER_H_

#include <span>
#include <string>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/presentation_order.h"

namespace quillon::video {

// Whether the byte stream's first NAL unit is an H.265 video, sequence or
// picture parameter set, access unit delimiter or prefix SEI (layer 0,
// temporal layer 0), as every H.265 stream begins and no H.264 one does.
bool looks_like_h265(std::span<const unsigned char> stream);

// Splits `stream` into its NAL units. Fails, with *error saying what is wrong
// (without the file's name), on a stream that does not begin with a start
// code, an empty NAL unit, one shorter than its header, with its forbidden
// bit set, a temporal id plus 1 of 0, or a type that a byte stream cannot
// hold (41 and above).
bool split_h265_annexb(std::span<const unsigned char> stream, std::vector<NalUnit>* nal_units, std::string* error);

// Groups NAL units into access units: a new one begins with a parameter
// set, access unit delimiter, prefix SEI or reserved prefix type after a
// slice segment, or with a slice segment that is the first of its picture.
// AccessUnit::idr notes an IRAP picture. Fails when there is no slice.
bool group_h265_access_units(const std::vector<NalUnit>& nal_units, std::vector<AccessUnit>* units,
                             std::string* error);

// The presentation order of the access units of an H.265 stream, and the
// frame rate of its first VPS's timing information (as vui_rate).
PresentationOrder h265_presentation_order(const std::vector<AccessUnit>& units);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_H265_READER_H_
