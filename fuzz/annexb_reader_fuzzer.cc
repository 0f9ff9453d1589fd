// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-video's Annex B reader on a whole byte stream: the NAL units
// it finds lie inside the input in order, hold no start code, and the access
// units it groups them into hold every NAL unit once, in order, each with a
// slice. The picture order counts read from their slice headers put them in
// an order of presentation (each unit once, never shown before it is
// decoded), and following damage through their references reads every unit.
// The H.265 reader gets the same input and is checked for the same promises.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "tools/video/annexb_reader.h"
#include "tools/video/h265_damage.h"
#include "tools/video/h265_nal.h"
#include "tools/video/h265_reader.h"
#include "tools/video/presentation_order.h"
#include "tools/video/reference_damage.h"

using quillon::video::AccessUnit;
using quillon::video::NalUnit;

namespace {

// Each unit shown once, never before it is decoded.
void check_order(const quillon::video::PresentationOrder& order, std::size_t count) {
  FUZZ_CHECK(order.position.size() == count);
  std::vector<char> seen(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t shown = order.position[i] - order.reorder_delay_frames;
    FUZZ_CHECK(order.position[i] >= static_cast<std::int64_t>(i));
    FUZZ_CHECK(shown >= 0 && shown < static_cast<std::int64_t>(count) && !seen[shown]);
    seen[shown] = 1;
  }
}

// What the two readers do differently; the promises they keep are the same.
struct Reader {
  bool (*split)(std::span<const unsigned char>, std::vector<NalUnit>*, std::string*);
  bool (*header_valid)(NalUnit);  // beyond the forbidden bit
  bool (*group)(const std::vector<NalUnit>&, std::vector<AccessUnit>*, std::string*);
  bool (*is_slice)(NalUnit);
  quillon::video::PresentationOrder (*presentation_order)(const std::vector<AccessUnit>&);
};

template <typename Damage>
void check_reader(std::span<const unsigned char> stream, const Reader& reader) {
  std::vector<NalUnit> nal_units;
  std::string error;
  if (!reader.split(stream, &nal_units, &error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  const unsigned char* last_end = stream.data();
  for (const NalUnit& nal : nal_units) {
    FUZZ_CHECK(!nal.empty() && reader.header_valid(nal));
    FUZZ_CHECK(nal.data() >= last_end + 3 &&
               nal.data() + nal.size() <= stream.data() + stream.size());
    FUZZ_CHECK((nal[0] & 0x80) == 0);
    for (std::size_t i = 0; i + 2 < nal.size(); ++i) {
      FUZZ_CHECK(!(nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 1));
    }
    last_end = nal.data() + nal.size();
  }
  std::vector<AccessUnit> units;
  if (!reader.group(nal_units, &units, &error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  std::size_t next = 0;
  for (const AccessUnit& unit : units) {
    bool slice = false;
    for (const NalUnit& nal : unit.nal_units) {
      FUZZ_CHECK(next < nal_units.size() && nal.data() == nal_units[next].data());
      slice = slice || reader.is_slice(nal);
      ++next;
    }
    FUZZ_CHECK(slice);
  }
  FUZZ_CHECK(next == nal_units.size());

  check_order(reader.presentation_order(units), units.size());
  Damage damage;
  for (const AccessUnit& unit : units) {
    quillon::video::PictureType type;
    (void)damage.next(unit.nal_units, false, &type);
  }
}

const Reader kH264{
    quillon::video::split_annexb,
    [](NalUnit) { return true; },
    quillon::video::group_access_units,
    [](NalUnit nal) { return quillon::video::is_vcl(quillon::video::nal_type(nal)); },
    quillon::video::presentation_order,
};

const Reader kH265{
    quillon::video::split_h265_annexb,
    [](NalUnit nal) { return nal.size() >= 2 && (nal[1] & 7) != 0; },
    quillon::video::group_h265_access_units,
    [](NalUnit nal) { return quillon::video::h265_is_vcl(quillon::video::h265_nal_type(nal)); },
    quillon::video::h265_presentation_order,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> stream(data, size);
  (void)quillon::video::looks_like_h265(stream);
  check_reader<quillon::video::H265ReferenceDamage>(stream, kH265);
  check_reader<quillon::video::ReferenceDamage>(stream, kH264);
  return 0;
}
