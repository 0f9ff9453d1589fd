// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/annexb_reader.h"

#include <cstring>

namespace quillon::video {

namespace {

// Offset of the first byte after the next start code (00 00 01) at or after
// `from`, or stream.size() + 3 when there is none (so that offset - 3 is the
// end of the last NAL unit).
std::size_t next_start_code_end(std::span<const unsigned char> stream, std::size_t from) {
  const unsigned char* begin = stream.data();
  std::size_t at = from + 2;
  while (at < stream.size()) {
    const void* one = std::memchr(begin + at, 0x01, stream.size() - at);
    if (one == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(one) - begin);
    if (begin[at - 1] == 0 && begin[at - 2] == 0) return at + 1;
    at += 1;
  }
  return stream.size() + 3;
}

// The shortest NAL unit of each type that can hold its own header fields.
std::size_t minimum_bytes(unsigned type) {
  if (is_vcl(type)) return 2;      // header and the start of the slice header
  if (type == kNalSps) return 4;   // header, profile, constraints, level
  if (type == kNalPps) return 2;
  return 1;
}

// An H.265 NAL unit header (two bytes: type in bits 1-6 of the first, layer
// 0 and temporal id 1) of a video, sequence or picture parameter set or an
// access unit delimiter, which H.264 reads as type 0 or 2 to 3 with NRI 2.
constexpr const char* kH265FirstUnits[] = {"video parameter set", "sequence parameter set",
                                           "picture parameter set", "access unit delimiter"};

bool looks_like_h265_parameter_set(NalUnit nal) {
  const unsigned type = (nal[0] >> 1) & 0x3f;
  return nal.size() >= 2 && (nal[0] & 0x81) == 0 && nal[1] == 0x01 && type >= 32 && type <= 35;
}

std::string at_offset(std::size_t index, std::size_t offset) {
  return "NAL unit " + std::to_string(index) + " at byte " + std::to_string(offset);
}

}  // namespace

bool split_annexb(std::span<const unsigned char> stream, std::vector<NalUnit>* nal_units,
                  std::string* error) {
  nal_units->clear();
  if (stream.empty()) {
    *error = "is empty";
    return false;
  }
  std::size_t zeros = 0;
  while (zeros < stream.size() && stream[zeros] == 0) ++zeros;
  if (zeros < 2 || zeros == stream.size() || stream[zeros] != 0x01) {
    *error = "is not an H.264 byte stream: it does not begin with a start code";
    return false;
  }
  std::size_t start = zeros + 1;
  while (start <= stream.size()) {
    const std::size_t next = next_start_code_end(stream, start);
    std::size_t end = next - 3;
    while (end > start && stream[end - 1] == 0) --end;  // zero bytes between NAL units
    const NalUnit nal = stream.subspan(start, end - start);
    const std::size_t index = nal_units->size();
    if (nal.empty()) {
      if (next > stream.size()) break;  // zero bytes after the last NAL unit
      *error = "has an empty " + at_offset(index, start);
      return false;
    }
    const unsigned type = nal_type(nal);
    // No H.264 stream begins with a NAL unit of type 0, 2, 4 or 6 whose second byte is 1.
    if (index == 0 && looks_like_h265_parameter_set(nal)) {
      *error = "is not an H.264 byte stream: it looks like H.265 (HEVC), its first NAL unit being an H.265 " +
               std::string(kH265FirstUnits[((nal[0] >> 1) & 0x3f) - 32]);
      return false;
    }
    if ((nal[0] & 0x80) != 0 || type == 0 || type >= 24) {
      *error = "is not an H.264 byte stream: " + at_offset(index, start) +
               ((nal[0] & 0x80) != 0 ? " has its forbidden bit set"
                                     : " has the unused type " + std::to_string(type));
      return false;
    }
    if (nal.size() < minimum_bytes(type)) {
      *error = "has a truncated " + at_offset(index, start) + " (type " + std::to_string(type) +
               ", " + std::to_string(nal.size()) + " bytes)";
      return false;
    }
    nal_units->push_back(nal);
    start = next;
  }
  return true;
}

bool group_access_units(const std::vector<NalUnit>& nal_units, std::vector<AccessUnit>* units,
                        std::string* error) {
  units->clear();
  bool unit_has_slice = false;
  for (const NalUnit& nal : nal_units) {
    const unsigned type = nal_type(nal);
    // A slice whose slice header begins with a 1 bit has first_mb_in_slice 0
    // (its Exp-Golomb code is the single bit 1): the first slice of a picture.
    // Partitions B and C (types 3 and 4) carry no slice header.
    const bool first_slice =
        (type == kNalSlice || type == kNalSliceDataA || type == kNalIdrSlice) &&
        (nal[1] & 0x80) != 0;
    const bool prefix = type == kNalAccessUnitDelimiter || type == kNalSei || type == kNalSps ||
                        type == kNalPps || (type >= 14 && type <= 18);
    if (units->empty() || (unit_has_slice && (first_slice || prefix))) {
      units->emplace_back();
      unit_has_slice = false;
    }
    AccessUnit& unit = units->back();
    unit.nal_units.push_back(nal);
    if (is_vcl(type)) unit_has_slice = true;
    if (type == kNalIdrSlice) unit.idr = true;
  }
  if (!unit_has_slice) {
    if (units->size() < 2) {
      *error = "holds no coded picture (no slice NAL unit)";
      return false;
    }
    // NAL units after the last picture (SEI, end of stream) stay with it.
    AccessUnit tail = std::move(units->back());
    units->pop_back();
    units->back().nal_units.insert(units->back().nal_units.end(), tail.nal_units.begin(),
                                   tail.nal_units.end());
  }
  return true;
}

std::vector<NalUnit> start_code_units(std::span<const unsigned char> stream, std::size_t* empty_at) {
  std::vector<NalUnit> nal_units;
  if (empty_at != nullptr) *empty_at = stream.size();
  if (stream.size() < 3) return nal_units;
  std::size_t start = next_start_code_end(stream, 0);
  while (start <= stream.size()) {
    const std::size_t next = next_start_code_end(stream, start);
    std::size_t end = next - 3;
    while (end > start && stream[end - 1] == 0) --end;  // zero bytes between NAL units
    if (end > start) {
      nal_units.push_back(stream.subspan(start, end - start));
    } else if (next <= stream.size() && empty_at != nullptr && *empty_at == stream.size()) {
      *empty_at = start;
    }
    start = next;
  }
  return nal_units;
}

void append_annexb(NalUnit nal, std::vector<unsigned char>* out) {
  static constexpr unsigned char kStartCode[] = {0, 0, 0, 1};
  out->insert(out->end(), kStartCode, kStartCode + 4);
  out->insert(out->end(), nal.begin(), nal.end());
}

}  // namespace quillon::video
