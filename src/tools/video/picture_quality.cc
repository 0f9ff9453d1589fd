// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/picture_quality.h"

#include <algorithm>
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

// The sample loops in a wider form where the processor has it; the sums are
// integers and the float steps the same, so every form gives the same figures.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QUILLON_WIDE_LOOPS
#endif

// In runs short enough that a 32-bit sum cannot overflow (255^2 * 4096 < 2^32),
// so that the loop vectorizes.
QUILLON_WIDE_LOOPS std::uint64_t squared_error(const unsigned char* a, const unsigned char* b, std::size_t count) {
  constexpr std::size_t kRun = 4096;
  std::uint64_t sum = 0;
  for (std::size_t start = 0; start < count; start += kRun) {
    const std::size_t end = std::min(count, start + kRun);
    std::uint32_t run = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int difference = int{a[i]} - int{b[i]};
      run += static_cast<std::uint32_t>(difference * difference);
    }
    sum += run;
  }
  return sum;
}

// Per-column sums over the four lines of a row of blocks, then per 4x4 block.
// Summing columns first lets the compiler vectorize across the row.
class BlockRow {
 public:
  explicit BlockRow(int width)
      : s1_(static_cast<std::size_t>(width)), s2_(s1_.size()), ss_(s1_.size()), s12_(s1_.size()) {}

  QUILLON_WIDE_LOOPS void sum(const unsigned char* a, const unsigned char* b, int stride, int blocks,
                              BlockSums* sums) {
    const int width = 4 * blocks;
    for (int x = 0; x < width; ++x) {
      s1_[x] = s2_[x] = ss_[x] = s12_[x] = 0;
    }
    for (int y = 0; y < 4; ++y) {
      const unsigned char* p = a + static_cast<std::ptrdiff_t>(y) * stride;
      const unsigned char* q = b + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const std::int32_t u = p[x];
        const std::int32_t v = q[x];
        s1_[x] += u;
        s2_[x] += v;
        ss_[x] += u * u + v * v;
        s12_[x] += u * v;
      }
    }
    for (int z = 0; z < blocks; ++z) {
      const int x = 4 * z;
      sums[z] = {s1_[x] + s1_[x + 1] + s1_[x + 2] + s1_[x + 3], s2_[x] + s2_[x + 1] + s2_[x + 2] + s2_[x + 3],
                 ss_[x] + ss_[x + 1] + ss_[x + 2] + ss_[x + 3], s12_[x] + s12_[x + 1] + s12_[x + 2] + s12_[x + 3]};
    }
  }

 private:
  std::vector<std::int32_t> s1_, s2_, ss_, s12_;
};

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
  BlockRow block_row(width);
  block_row.sum(a, b, width, blocks_wide, lower.data());
  double total = 0;
  for (int y = 1; y < blocks_high; ++y) {
    std::swap(upper, lower);
    const std::size_t row = static_cast<std::size_t>(4 * y) * static_cast<std::size_t>(width);
    block_row.sum(a + row, b + row, width, blocks_wide, lower.data());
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
    // Weighted by the sample counts themselves, so that three SSIMs of 1 give exactly 1.
    quality.ssim_all += quality.ssim[p] * static_cast<double>(count);
  }
  quality.ssim_all /= samples;
  quality.mse_all = mse_all;
  quality.psnr_all_db = psnr_from_mse(mse_all);
  return quality;
}

}  // namespace quillon::video
