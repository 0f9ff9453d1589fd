// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/picture_quality.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon::video {
namespace {

TEST(PictureQualityTest, EqualPicturesHaveInfinitePsnrAndSsimOne) {
  YuvPicture a;
  a.fill(32, 16, 0);
  for (std::size_t i = 0; i < a.planes.size(); ++i) a.planes[i] = static_cast<unsigned char>(i * 7);
  const PictureQuality q = compare_pictures(a, a);
  for (int p = 0; p < 3; ++p) {
    EXPECT_TRUE(std::isinf(q.psnr_db[p]));
    EXPECT_EQ(q.ssim[p], 1.0);
  }
  EXPECT_TRUE(std::isinf(q.psnr_all_db));
  EXPECT_EQ(q.ssim_all, 1.0);  // exactly: identical pictures are no approximation
}

TEST(PictureQualityTest, FlatPlanesGiveTheFormulasValues) {
  // Y differs by 10 everywhere, U and V are equal: MSE 100 in Y, the whole
  // picture's MSE weighted by the sample counts (Y is two thirds of them).
  YuvPicture reference;
  YuvPicture picture;
  reference.fill(16, 16, 100);
  picture.fill(16, 16, 100);
  for (std::size_t i = 0; i < picture.plane_bytes(0); ++i) picture.planes[i] = 110;
  const PictureQuality q = compare_pictures(picture, reference);
  EXPECT_DOUBLE_EQ(q.mse[0], 100.0);
  EXPECT_NEAR(q.psnr_db[0], 10 * std::log10(65025.0 / 100), 1e-12);
  EXPECT_NEAR(q.psnr_all_db, 10 * std::log10(65025.0 / (100.0 * 2 / 3)), 1e-12);
  // Flat windows: no variance, so SSIM is the luminance term alone,
  // (2 s1 s2 + c1) / (s1^2 + s2^2 + c1) with sums over 64 samples.
  const double s1 = 64 * 110.0, s2 = 64 * 100.0, c1 = 416;
  const double expected = (2 * s1 * s2 + c1) / (s1 * s1 + s2 * s2 + c1);
  EXPECT_NEAR(q.ssim[0], expected, 1e-6);
  EXPECT_EQ(q.ssim[1], 1.0);
  EXPECT_NEAR(q.ssim_all, expected * 2 / 3 + 1.0 / 3, 1e-6);
}

}  // namespace
}  // namespace quillon::video
