// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/h264_syntax.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::video {
namespace {

struct Picture {
  bool idr;
  unsigned nal_ref_idc;
  std::uint32_t frame_num;
  std::uint32_t lsb;
  bool mmco5 = false;
};

std::vector<std::int64_t> counts(const SequenceParameters& sps, const std::vector<Picture>& pictures) {
  PictureOrderCounter counter;
  std::vector<std::int64_t> found;
  for (const Picture& p : pictures) {
    SliceHeader header;
    header.idr = p.idr;
    header.nal_ref_idc = p.nal_ref_idc;
    header.frame_num = p.frame_num;
    header.pic_order_cnt_lsb = p.lsb;
    header.mmco5 = p.mmco5;
    found.push_back(counter.next(header, sps));
  }
  return found;
}

TEST(PictureOrderCounterTest, EveryCountType) {
  SequenceParameters type0;
  type0.log2_max_pic_order_cnt_lsb = 4;  // the lsb wraps at 16
  EXPECT_EQ(counts(type0, {{true, 3, 0, 0}, {false, 2, 1, 8}, {false, 0, 2, 4}, {false, 2, 2, 14},
                           {false, 2, 3, 2}, {false, 0, 4, 0}, {true, 3, 0, 2}}),
            (std::vector<std::int64_t>{0, 8, 4, 14, 18, 16, 2}));
  // After operation 5 the counts start again from the picture that had it:
  // lsb 13 is then more than half the range below 0, not 5 above 8.
  EXPECT_EQ(counts(type0, {{true, 3, 0, 0}, {false, 2, 1, 8, true}, {false, 2, 2, 13}}),
            (std::vector<std::int64_t>{0, 8, -3}));

  SequenceParameters type1;
  type1.pic_order_cnt_type = 1;
  type1.offset_for_ref_frame = {4};
  type1.offset_for_non_ref_pic = -2;
  // I P b P b: a non-reference picture sits between the references around it.
  EXPECT_EQ(counts(type1, {{true, 3, 0, 0}, {false, 2, 1, 0}, {false, 0, 2, 0}, {false, 2, 2, 0}, {false, 0, 3, 0}}),
            (std::vector<std::int64_t>{0, 4, 2, 8, 6}));

  SequenceParameters type2;
  type2.pic_order_cnt_type = 2;
  type2.log2_max_frame_num = 4;  // frame_num wraps at 16
  EXPECT_EQ(counts(type2, {{true, 3, 0, 0}, {false, 2, 1, 0}, {false, 2, 15, 0}, {false, 2, 0, 0}, {false, 0, 1, 0}}),
            (std::vector<std::int64_t>{0, 2, 30, 32, 33}));
}

TEST(SliceHeaderTest, ReadsTheHeaderAndSeesOneCutShort) {
  // An SPS (baseline, no VUI), a PPS, and an IDR slice of type I.
  const unsigned char sps[] = {0x67, 0x42, 0xc0, 0x0a, 0xf4, 0x16, 0x27, 0x20};
  const unsigned char pps[] = {0x68, 0xce, 0x3c, 0x80};
  const unsigned char slice[] = {0x65, 0x88, 0x84, 0x0a, 0xff, 0xe0};
  ParameterSets sets;
  SliceHeader header;
  EXPECT_EQ(parse_slice_header(slice, sets, &header), SliceParse::kNoParameters);
  ASSERT_TRUE(sets.take(sps));
  ASSERT_TRUE(sets.take(pps));
  EXPECT_FALSE(vui_frame_rate(sets.sps.at(0)));
  ASSERT_EQ(parse_slice_header(slice, sets, &header), SliceParse::kComplete);
  EXPECT_TRUE(header.idr);
  EXPECT_EQ(header.slice_type, kSliceI);
  EXPECT_EQ(header.first_mb, 0u);
  EXPECT_EQ(parse_slice_header(std::span(slice, 3), sets, &header), SliceParse::kCutShort);
  const unsigned char too_big_sps[] = {0x67, 0x42, 0xc0, 0x0a, 0x00, 0x00, 0x03, 0x00};
  EXPECT_FALSE(sets.take(too_big_sps));
}

}  // namespace
}  // namespace quillon::video
