// SPDX-License-Identifier: GPL-3.0-or-later
// H.265 picture order counts: the most significant part carried over a wrap
// of the least significant bits both ways, reset at IDR and BLA pictures and
// at a CRA picture that begins the stream, and anchored only on pictures
// that may be anchors; and a small stream with libx265's parameter sets read
// into its presentation order and frame rate.
#include "tools/video/h265_syntax.h"

#include <gtest/gtest.h>

#include "tools/video/h265_reader.h"

namespace quillon::video {
namespace {

struct Picture {
  unsigned type;
  unsigned temporal_id;
  std::uint32_t lsb;
};

std::vector<std::int64_t> counts(const std::vector<Picture>& pictures, std::vector<char>* restarts = nullptr) {
  H265OrderCounter counter;
  std::vector<std::int64_t> found;
  bool start = true;
  for (const Picture& picture : pictures) {
    H265SliceHeader header;
    header.nal_type = picture.type;
    header.temporal_id = picture.temporal_id;
    header.pic_order_cnt_lsb = picture.lsb;
    header.log2_max_pic_order_cnt_lsb = 4;  // counts wrap at 16
    bool restart = false;
    found.push_back(counter.next(header, start, &restart));
    if (restarts != nullptr) restarts->push_back(restart);
    start = false;
  }
  return found;
}

TEST(H265SyntaxTest, PictureOrderCountsAcrossWrapsAndResets) {
  constexpr unsigned kTrailN = 0, kTrailR = 1, kRadlN = 6, kRaslN = 8, kIdr = 19, kCra = 21;
  struct Case {
    const char* name;
    std::vector<Picture> pictures;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {"forward over the wrap", {{kIdr, 0, 0}, {kTrailR, 0, 8}, {kTrailR, 0, 14}, {kTrailR, 0, 3}, {kTrailR, 0, 9}},
       {0, 8, 14, 19, 25}},
      {"back over the wrap", {{kIdr, 0, 0}, {kTrailR, 0, 6}, {kTrailR, 0, 12}, {kTrailR, 0, 2}, {kTrailN, 1, 15}},
       {0, 6, 12, 18, 15}},
      {"reset at an IDR picture", {{kIdr, 0, 0}, {kTrailR, 0, 6}, {kIdr, 0, 0}, {kTrailR, 0, 4}}, {0, 6, 0, 4}},
      // Half the range or more below the anchor is taken as before it.
      {"before the anchor", {{kIdr, 0, 0}, {kTrailR, 0, 12}}, {0, -4}},
      // A CRA picture in mid-stream keeps counting; its RASL pictures come before it.
      {"CRA picture in mid-stream", {{kCra, 0, 0}, {kTrailR, 0, 8}, {kCra, 0, 0}, {kRaslN, 0, 14}}, {0, 8, 16, 14}},
      // Sub-layer non-reference, leading and higher-layer pictures anchor
      // nothing: the lsb 0 after them counts from the anchor 7 (from 15 it would be 16).
      {"only anchors count", {{kIdr, 0, 0}, {kTrailR, 0, 7}, {kTrailN, 0, 13}, {kRadlN, 0, 14}, {kTrailR, 1, 15},
                              {kTrailR, 0, 0}},
       {0, 7, 13, 14, 15, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(counts(c.pictures), c.expected) << c.name;
  std::vector<char> restarts;
  counts({{kCra, 0, 0}, {kTrailR, 0, 4}, {kCra, 0, 0}, {kIdr, 0, 0}, {16, 0, 5}}, &restarts);
  EXPECT_EQ(restarts, (std::vector<char>{1, 0, 0, 1, 1}));
}

TEST(H265SyntaxTest, StreamReadIntoPresentationOrderAndRate) {
  // libx265's VPS, SPS (VUI timing 15 frames/s, 8 bits of lsb) and PPS,
  // then an IDR picture, a P picture of count 4 and a B picture of count 2.
  const std::vector<std::string> nal_units = {
      std::string("\x40\x01\x0c\x01\xff\xff\x01\x60\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x1e\x95\x94\x09", 24),
      std::string("\x42\x01\x01\x01\x60\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x1e\xa0\x16\x20\x24\x59"
                  "\x65\x65\x92\x4c\xaf\x01\x68\x08\x00\x00\x03\x00\x08\x00\x00\x03\x00\x78\x40", 42),
      std::string("\x44\x01\xc1\x72\xb4\x62\x40", 7), "\x28\x01\xac" + std::string(30, '\x5a'),
      "\x02\x01\xd0\x27" + std::string(10, '\x21'), std::string("\x00\x01\xe0\x5f", 4) + std::string(4, '\x77')};
  std::string text;
  for (const std::string& nal : nal_units) text += std::string("\0\0\0\1", 4) + nal;
  const std::vector<unsigned char> stream(text.begin(), text.end());
  ASSERT_TRUE(looks_like_h265(stream));
  std::vector<NalUnit> units;
  std::vector<AccessUnit> pictures;
  std::string error;
  ASSERT_TRUE(split_h265_annexb(stream, &units, &error)) << error;
  ASSERT_TRUE(group_h265_access_units(units, &pictures, &error)) << error;
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_TRUE(pictures[0].idr);
  const PresentationOrder order = h265_presentation_order(pictures);
  EXPECT_TRUE(order.from_order_counts);
  EXPECT_EQ(order.position, (std::vector<std::int64_t>{1, 3, 2}));
  ASSERT_TRUE(order.vui_rate.has_value());
  EXPECT_EQ(order.vui_rate->numerator, 15);
  EXPECT_EQ(order.vui_rate->denominator, 1);
}

}  // namespace
}  // namespace quillon::video
