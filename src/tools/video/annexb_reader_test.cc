// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/annexb_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::video {
namespace {

// Takes ints so that values above 0x7f, such as 0xe7, need no cast in the test tables.
std::vector<unsigned char> bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

// The NAL units of `stream` as their first bytes and sizes, "type:size ...".
std::string split_text(const std::vector<unsigned char>& stream) {
  std::vector<NalUnit> nal_units;
  std::string error;
  if (!split_annexb(stream, &nal_units, &error)) return "error: " + error;
  std::string text;
  for (const NalUnit& nal : nal_units) {
    // The type is the low five bits of the first byte: 0x67 gives 7, and with four bytes in the
    // unit the text is "7:4".
    text += (text.empty() ? "" : " ") + std::to_string(nal_type(nal)) + ":" + std::to_string(nal.size());
  }
  return text;
}

TEST(AnnexBReaderTest, SplitsAtThreeAndFourByteStartCodes) {
  struct Case {
    const char* name;
    std::vector<unsigned char> stream;
    const char* expected;
  };
  // Offsets in the messages count from the start of the stream and point at the unit's first byte,
  // after its start code: in "unused type" the second start code fills bytes 5 to 7, so unit 1 is
  // at byte 8. In "zeros inside a unit stay" the two zeros are followed by 3 and not 1, so the
  // unit runs on to its seventh byte.
  const Case cases[] = {
      {"four then three", bytes({0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 1, 0x68, 0xce}), "7:4 8:2"},
      {"leading zero bytes", bytes({0, 0, 0, 0, 0, 1, 0x65, 0x88}), "5:2"},
      {"trailing zero bytes", bytes({0, 0, 1, 0x41, 0x9a, 0x20, 0, 0, 0}), "1:3"},
      {"zeros inside a unit stay", bytes({0, 0, 1, 0x41, 0x9a, 0, 0, 3, 0, 0x20}), "1:7"},
      {"zero bytes between units", bytes({0, 0, 1, 0x41, 0x9a, 0, 0, 0, 0, 1, 0x41, 0x80}), "1:2 1:2"},
      {"empty", {}, "error: is empty"},
      {"no start code", bytes({0x67, 0x42, 0, 0x1e}),
       "error: is not an H.264 byte stream: it does not begin with a start code"},
      {"only zeros", bytes({0, 0, 0, 0}),
       "error: is not an H.264 byte stream: it does not begin with a start code"},
      {"forbidden bit", bytes({0, 0, 1, 0xe7, 0x42, 0, 0x1e}),
       "error: is not an H.264 byte stream: NAL unit 0 at byte 3 has its forbidden bit set"},
      {"unused type", bytes({0, 0, 1, 0x41, 0x80, 0, 0, 1, 0x1f, 0x00}),
       "error: is not an H.264 byte stream: NAL unit 1 at byte 8 has the unused type 31"},
      {"empty unit", bytes({0, 0, 1, 0x41, 0x80, 0, 0, 1, 0, 0, 1, 0x41, 0x80}),
       "error: has an empty NAL unit 1 at byte 8"},
      {"slice without header", bytes({0, 0, 1, 0x65}),
       "error: has a truncated NAL unit 0 at byte 3 (type 5, 1 bytes)"},
      {"short sequence parameter set", bytes({0, 0, 1, 0x67, 0x42, 0x11}),
       "error: has a truncated NAL unit 0 at byte 3 (type 7, 3 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(split_text(c.stream), c.expected) << c.name;
}

// Access units as "types|types|...".
std::string group_text(const std::vector<unsigned char>& stream) {
  std::vector<NalUnit> nal_units;
  std::vector<AccessUnit> units;
  std::string error;
  // The short circuit keeps the message of the step that failed first, and grouping never sees the
  // units of a failed split.
  if (!split_annexb(stream, &nal_units, &error) || !group_access_units(nal_units, &units, &error)) {
    return "error: " + error;
  }
  std::string text;
  for (const AccessUnit& unit : units) {
    if (!text.empty()) text += "|";
    for (std::size_t i = 0; i < unit.nal_units.size(); ++i) {
      text += (i ? " " : "") + std::to_string(nal_type(unit.nal_units[i]));
    }
    // An asterisk after the types marks a unit that holds an IDR slice.
    if (unit.idr) text += "*";
  }
  return text;
}

TEST(AnnexBReaderTest, GroupsAccessUnitsAtFirstSlicesAndPrefixes) {
  // 0x88 / 0x9a: first_mb_in_slice 0; 0x40: a later slice of the same picture.
  const auto sps = {0, 0, 1, 0x67, 0x42, 0, 0x1e};
  std::vector<unsigned char> stream = bytes(sps);
  for (auto nal : {bytes({0, 0, 1, 0x68, 0xce}), bytes({0, 0, 1, 0x06, 0x05}),
                   bytes({0, 0, 1, 0x65, 0x88}), bytes({0, 0, 1, 0x65, 0x40}),
                   bytes({0, 0, 1, 0x41, 0x9a}), bytes({0, 0, 1, 0x41, 0x40}),
                   bytes({0, 0, 1, 0x09, 0x10}), bytes({0, 0, 1, 0x41, 0x9a}),
                   bytes({0, 0, 1, 0x0c, 0xff}), bytes({0, 0, 1, 0x06, 0x05})}) {
    stream.insert(stream.end(), nal.begin(), nal.end());
  }
  // The 0x9a slice after the IDR picture opens the second unit, and the delimiter (9) the third,
  // whose own 0x9a slice then joins it because no slice came before it there. Type 12 is not a
  // prefix type and stays. The final SEI (6) first opens a fourth unit, which has no slice and is
  // merged back into the third.
  EXPECT_EQ(group_text(stream), "7 8 6 5 5*|1 1|9 1 12 6");
  // With parameter sets alone there is a single unit and no earlier picture to merge it into, so
  // grouping fails.
  EXPECT_EQ(group_text(bytes({0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 1, 0x68, 0xce})),
            "error: holds no coded picture (no slice NAL unit)");
}

// The expected bytes hold the four-byte start code followed by the unit unchanged.
TEST(AnnexBReaderTest, AppendsWithFourByteStartCodes) {
  std::vector<unsigned char> out;
  const std::vector<unsigned char> nal = bytes({0x41, 0x9a});
  append_annexb(nal, &out);
  EXPECT_EQ(out, bytes({0, 0, 0, 1, 0x41, 0x9a}));
}

}  // namespace
}  // namespace quillon::video
