// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/reference_damage.h"

#include <algorithm>

#include "tools/video/h265_syntax.h"
#include "tools/video/rbsp_bit_reader.h"

namespace quillon::video {

namespace {
// Tells which pictures of an H.264 stream show damage, from slice headers and reference
// bookkeeping alone. lost_slice_data compares the sent and received NAL units of one access unit
// and gives the kind of verdict that ReferenceDamage::next takes as lost_data. next then combines
// it with the damage of the references held so far, and stores the result for later pictures if
// this one is a reference. Parameter sets, order counts and the window carry over between calls,
// so access units must come in decoding order.
constexpr unsigned kSeiRecoveryPoint = 6;
}  // namespace

// Walks the SEI messages in turn. Type and size are each coded as a run of 0xff bytes worth 255
// apiece plus one last byte, so 0xff 0x05 means 260. Payloads of other types are skipped by their
// size; data that ends early gives false.
bool has_recovery_point(NalUnit sei) {
  RbspBitReader bits(sei);
  for (int message = 0; message < 64; ++message) {
    unsigned type = 0;
    unsigned size = 0;
    std::uint64_t byte = 0;
    while ((byte = bits.u(8)) == 0xff && !bits.overrun()) type += 255;
    type += static_cast<unsigned>(byte);
    while ((byte = bits.u(8)) == 0xff && !bits.overrun()) size += 255;
    size += static_cast<unsigned>(byte);
    // Checked before the type is compared, so that a type or size read past the end cannot pass
    // for a recovery point.
    if (bits.overrun()) return false;
    if (type == kSeiRecoveryPoint) return true;
    for (unsigned i = 0; i < size && !bits.overrun(); ++i) bits.u(8);
    if (bits.overrun() || bits.at_end()) return false;
  }
  return false;
}

// Walks both lists with one index into `received`, which moves only on a match. With A B C sent
// and A C received, B is compared with C, found missing, and C then still matches itself.
bool lost_slice_data(const std::vector<NalUnit>& sent, const std::vector<NalUnit>& received,
                     std::set<std::vector<unsigned char>>* parameter_sets, VideoCodec codec) {
  const bool h265 = codec == VideoCodec::kH265;
  const auto same = [](NalUnit a, NalUnit b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
  bool lost = false;
  std::size_t r = 0;
  for (const NalUnit& nal : sent) {
    const unsigned type = h265 ? h265_nal_type(nal) : nal_type(nal);
    const bool parameter_set = h265 ? type >= kH265Vps && type <= kH265Pps : type == kNalSps || type == kNalPps;
    const bool slice = h265 ? h265_is_vcl(type) : is_vcl(type);
    if (r < received.size() && same(nal, received[r])) {
      if (parameter_set) parameter_sets->emplace(nal.begin(), nal.end());
      ++r;
      continue;
    }
    // A partial unit that arrived stands in for this one, and is lost data.
    if (r < received.size() && received[r].size() < nal.size() && received[r][0] == nal[0] &&
        std::equal(received[r].begin(), received[r].end(), nal.begin())) {
      // The cut unit is used up here but falls through to the loss check below, unlike a whole
      // one.
      ++r;
    }
    // Other units, such as SEI, may go missing without counting as loss. A missing parameter set
    // does no harm if the same bytes arrived whole before.
    if (slice || (parameter_set && parameter_sets->count(std::vector<unsigned char>(nal.begin(), nal.end())) == 0)) {
      lost = true;
    }
  }
  return lost;
}

const char* picture_type_name(PictureType type) {
  switch (type) {
    case PictureType::kIdr: return "IDR";
    case PictureType::kIntra: return "I";
    case PictureType::kPredicted: return "P";
    case PictureType::kBipredicted: return "B";
    case PictureType::kIrap: return "IRAP";
  }
  return "?";
}

bool ReferenceDamage::next(const std::vector<NalUnit>& sent_nal_units, bool lost_data, PictureType* type) {
  bool recovery_point = false;
  bool read = false;
  bool inter = false;
  bool bipredicted = false;
  SliceHeader first;
  SequenceParameters first_sps;  // as it was when the first slice was read
  for (const NalUnit& nal : sent_nal_units) {
    const unsigned type = nal_type(nal);
    if (type == kNalSps || type == kNalPps) {
      sets_.take(nal);
    } else if (type == kNalSei) {
      recovery_point = recovery_point || has_recovery_point(nal);
    } else if (type == kNalSlice || type == kNalIdrSlice) {
      SliceHeader header;
      if (parse_slice_header(nal, sets_, &header) != SliceParse::kComplete) {
        // An unreadable slice might predict from other pictures, so the picture cannot pass as
        // intra.
        inter = true;
        continue;
      }
      if (!read) {
        first = header;
        first_sps = sets_.sps.at(sets_.pps.at(header.pps_id).sps_id);
      }
      read = true;
      inter = inter || !header.intra();
      bipredicted = bipredicted || header.slice_type == kSliceB;
    } else if (is_vcl(type)) {
      inter = true;  // partitions: taken as inter
    }
  }
  // With no readable slice header the picture is assumed to both inherit damage and pass it on.
  if (!read) {
    first.nal_ref_idc = 1;
    inter = true;
  }
  *type = first.idr ? PictureType::kIdr
          : bipredicted ? PictureType::kBipredicted
          : inter ? PictureType::kPredicted : PictureType::kIntra;
  std::int64_t count = 0;
  if (read) {
    count = counter_.next(first, first_sps);
  }
  if (first.idr) {
    references_.clear();
    recovery_count_ = count;
  }
  // Pictures shown after a recovery point do not predict from before it.
  const bool leading = count < recovery_count_;
  // An inter picture inherits damage from references of the current generation only. A leading
  // one, with an order count below the recovery point's, may reach behind it, so damaged
  // references of older generations count too.
  bool damaged = lost_data;
  if (inter && !first.idr) {
    damaged = damaged || std::any_of(references_.begin(), references_.end(), [&](const Reference& r) {
                return r.damaged && (leading || r.generation == generation_);
              });
  }
  // Only an intact, wholly intra picture starts a new generation. This comes before the picture is
  // stored below, so that it carries the new number itself.
  if (recovery_point && !inter && !damaged) {
    ++generation_;
    recovery_count_ = count;
  }
  if (first.nal_ref_idc != 0) {
    // Operation 5 drops the earlier references, but the current picture is still added afterwards.
    if (first.mmco5) references_.clear();
    references_.push_back({damaged, generation_});
    // A stream that declares 0 reference frames still gets a window of one. Without a readable
    // header the window is 16, the most that H.264 allows.
    const unsigned window = read ? std::max(1u, first_sps.max_num_ref_frames) : 16;
    while (references_.size() > window) references_.pop_front();
  }
  return damaged;
}

}  // namespace quillon::video
