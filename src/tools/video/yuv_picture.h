// SPDX-License-Identifier: GPL-3.0-or-later
// A decoded picture in 8-bit YUV 4:2:0, planes stored without padding: Y is
// width x height bytes, U and V are each ceil(width/2) x ceil(height/2).
#ifndef QUILLON_TOOLS_VIDEO_YUV_PICTURE_H_
#define QUILLON_TOOLS_VIDEO_YUV_PICTURE_H_

#include <cstddef>
#include <vector>

namespace quillon::video {

// Smallest width and height whose planes SSIM can measure (two 4x4 blocks
// each way in the chroma planes).
constexpr int kMinimumSide = 16;

struct YuvPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> planes;  // Y, then U, then V

  int plane_width(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
  int plane_height(int plane) const { return plane == 0 ? height : (height + 1) / 2; }
  std::size_t plane_bytes(int plane) const {
    return static_cast<std::size_t>(plane_width(plane)) * static_cast<std::size_t>(plane_height(plane));
  }
  std::size_t plane_offset(int plane) const {
    return plane == 0 ? 0 : plane_bytes(0) + (plane == 2 ? plane_bytes(1) : 0);
  }
  const unsigned char* plane(int p) const { return planes.data() + plane_offset(p); }
  unsigned char* plane(int p) { return planes.data() + plane_offset(p); }

  // Sets the size and makes every sample `value` (128: mid-grey).
  void fill(int new_width, int new_height, unsigned char value) {
    width = new_width;
    height = new_height;
    planes.assign(plane_bytes(0) + 2 * plane_bytes(1), value);
  }
  // Sets the size; the samples are left as they are (unspecified after a change).
  void resize(int new_width, int new_height) {
    width = new_width;
    height = new_height;
    planes.resize(plane_bytes(0) + 2 * plane_bytes(1));
  }
  bool same_size(const YuvPicture& other) const {
    return width == other.width && height == other.height;
  }
};

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_YUV_PICTURE_H_
