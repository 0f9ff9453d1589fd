#include "tools/video/picture_quality.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace quillon::video {

namespace {

using BlockSums = std::array<std::int32_t, 4>;  // sum a, sum b, sum a^2 + b^2, sum a*b

std::uint64_t squared_error(const unsigned char* a, const unsigned char* b, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int difference = int{a[i]} - int{b[i]};
    sum += static_cast<std::uint64_t>(difference * difference);
  }
  return sum;
}

// Sums of the 4x4 blocks of one row of blocks.
void block_row(const unsigned char* a, const unsigned char* b, int stride, int blocks,
               BlockSums* sums) {
  for (int z = 0; z < blocks; ++z) {
    std::int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const std::int32_t p = a[x + y * stride];
        const std::int32_t q = b[x + y * stride];
        s1 += p;
        s2 += q;
        ss += p * p + q * q;
        s12 += p * q;
      }
    }
    sums[z] = {s1, s2, ss, s12};
    a += 4;
    b += 4;
  }
}

// The SSIM of one 8x8 window from its sums; the integers stay far below
// 2^31 for 8-bit samples, and the products are taken in float as FFmpeg does.
float window_ssim(std::int32_t s1, std::int32_t s2, std::int32_t ss, std::int32_t s12) {
  constexpr std::int32_t c1 = static_cast<std::int32_t>(.01 * .01 * 255 * 255 * 64 + .5);
  constexpr std::int32_t c2 = static_cast<std::int32_t>(.03 * .03 * 255 * 255 * 64 * 63 + .5);
  const std::int32_t variances = ss * 64 - s1 * s1 - s2 * s2;
  const std::int32_t covariance = s12 * 64 - s1 * s2;
  return static_cast<float>(2 * s1 * s2 + c1) * static_cast<float>(2 * covariance + c2) /
         (static_cast<float>(s1 * s1 + s2 * s2 + c1) * static_cast<float>(variances + c2));
}

double plane_ssim(const unsigned char* a, const unsigned char* b, int width, int height) {
  const int blocks_wide = width >> 2;
  const int blocks_high = height >> 2;
  std::vector<BlockSums> upper(static_cast<std::size_t>(blocks_wide));
  std::vector<BlockSums> lower(static_cast<std::size_t>(blocks_wide));
  block_row(a, b, width, blocks_wide, lower.data());
  double total = 0;
  for (int y = 1; y < blocks_high; ++y) {
    std::swap(upper, lower);
    const std::size_t row = static_cast<std::size_t>(4 * y) * static_cast<std::size_t>(width);
    block_row(a + row, b + row, width, blocks_wide, lower.data());
    float line = 0;  // summed in single precision per row of windows, as FFmpeg does
    for (int x = 0; x + 1 < blocks_wide; ++x) {
      BlockSums sum{};
      for (int k = 0; k < 4; ++k) sum[k] = upper[x][k] + upper[x + 1][k] + lower[x][k] + lower[x + 1][k];
      line += window_ssim(sum[0], sum[1], sum[2], sum[3]);
    }
    total += line;
  }
  return total / (static_cast<double>(blocks_high - 1) * static_cast<double>(blocks_wide - 1));
}

}  // namespace

double psnr_from_mse(double mse) {
  if (mse == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

PictureQuality compare_pictures(const YuvPicture& picture, const YuvPicture& reference) {
  PictureQuality quality;
  const double samples = static_cast<double>(picture.planes.size());
  double mse_all = 0;
  quality.ssim_all = 0;
  for (int p = 0; p < 3; ++p) {
    const std::size_t count = picture.plane_bytes(p);
    const double weight = static_cast<double>(count) / samples;
    const unsigned char* a = picture.plane(p);
    const unsigned char* b = reference.plane(p);
    if (std::memcmp(a, b, count) == 0) {
      quality.mse[p] = 0;
      quality.ssim[p] = 1;  // every window's formula then has equal numerator and denominator
    } else {
      quality.mse[p] = static_cast<double>(squared_error(a, b, count)) / static_cast<double>(count);
      quality.ssim[p] = plane_ssim(a, b, picture.plane_width(p), picture.plane_height(p));
    }
    quality.psnr_db[p] = psnr_from_mse(quality.mse[p]);
    mse_all += quality.mse[p] * weight;
    quality.ssim_all += quality.ssim[p] * weight;
  }
  quality.psnr_all_db = psnr_from_mse(mse_all);
  return quality;
}

}  // namespace quillon::video
