// SPDX-License-Identifier: GPL-3.0-or-later
// The quality of one picture against its reference: PSNR and SSIM per plane
// and for the whole picture, computed as FFmpeg's psnr and ssim filters do
// (in their plain C form), so that the figures can be checked against them.
//
// PSNR: 10 log10(255^2 / MSE) per plane; the whole picture's uses the MSE of
// the planes weighted by their sample counts. Equal planes give +infinity.
// SSIM: 8x8 windows on a 4-sample grid, integer sums, single-precision
// formula; the whole picture's is the planes' weighted by sample counts.
#ifndef QUILLON_TOOLS_VIDEO_PICTURE_QUALITY_H_
#define QUILLON_TOOLS_VIDEO_PICTURE_QUALITY_H_

#include "tools/video/yuv_picture.h"

namespace quillon::video {

struct PictureQuality {
  double mse[3] = {0, 0, 0};       // Y, U, V
  double psnr_db[3] = {0, 0, 0};   // +infinity when the plane is equal
  double mse_all = 0;              // the planes' weighted by sample counts
  double psnr_all_db = 0;
  double ssim[3] = {1, 1, 1};
  double ssim_all = 1;
};

// REQUIRES: same size, both sides at least kMinimumSide.
PictureQuality compare_pictures(const YuvPicture& picture, const YuvPicture& reference);

// 10 log10(255^2 / mse); +infinity for an MSE of 0.
double psnr_from_mse(double mse);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_PICTURE_QUALITY_H_
