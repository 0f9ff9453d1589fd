// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an H.264 Annex B byte stream: splitting it into NAL units at its
// start codes and grouping the NAL units into access units (one coded picture
// each, with the parameter sets and SEI in front of it).
//
// The NAL units returned point into the caller's buffer, which must outlive
// them. Start codes, leading zero bytes and trailing zero bytes are not part
// of a NAL unit.
#ifndef QUILLON_TOOLS_VIDEO_ANNEXB_READER_H_
#define QUILLON_TOOLS_VIDEO_ANNEXB_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::video {

using NalUnit = std::span<const unsigned char>;

enum NalType : unsigned {
  kNalSlice = 1,
  kNalSliceDataA = 2,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAccessUnitDelimiter = 9,
  kNalStapA = 24,  // RTP aggregation packet (RFC 6184), never in a byte stream
  kNalFuA = 28,    // RTP fragmentation unit
};

inline unsigned nal_type(NalUnit nal) { return nal[0] & 0x1f; }
// Slices of a coded picture (types 1 to 5).
inline bool is_vcl(unsigned type) { return type >= 1 && type <= 5; }

struct AccessUnit {
  std::vector<NalUnit> nal_units;  // in stream order
  bool idr = false;                // holds an IDR slice
};

// Splits `stream` into its NAL units. Fails, with *error saying what is wrong
// (without the file's name), on an empty stream, one that does not begin with
// a start code, an empty NAL unit, a NAL unit with its forbidden bit set or of
// a type that a byte stream cannot hold, and a slice or parameter set too
// short to hold its own header.
bool split_annexb(std::span<const unsigned char> stream, std::vector<NalUnit>* nal_units,
                  std::string* error);

// Groups NAL units into access units: a new one begins with an access unit
// delimiter, SEI, parameter set or other non-slice prefix after a slice, or
// with a slice whose first macroblock is 0. Fails when there is no slice.
bool group_access_units(const std::vector<NalUnit>& nal_units, std::vector<AccessUnit>* units,
                        std::string* error);

// The NAL units between the start codes of `stream`, whatever their
// content, with no check but for empty units: those are left out and
// *empty_at (when given) is set to the byte offset of the first one
// (stream.size() when there is none). Bytes before the first start code are
// ignored.
std::vector<NalUnit> start_code_units(std::span<const unsigned char> stream, std::size_t* empty_at = nullptr);

// Appends `nal` with a four-byte start code to `out`.
void append_annexb(NalUnit nal, std::vector<unsigned char>* out);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_ANNEXB_READER_H_
