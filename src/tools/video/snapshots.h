// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures for a person to look at: the worst frames of an evaluation, each
// as one PNG file with the picture shown on the left and its reference on
// the right (libswscale turns 4:2:0 into RGB, libavcodec's PNG encoder
// writes it).
#ifndef QUILLON_TOOLS_VIDEO_SNAPSHOTS_H_
#define QUILLON_TOOLS_VIDEO_SNAPSHOTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/video/yuv_picture.h"

namespace quillon::video {

class Snapshots {
 public:
  // Keeps at most `count` frames, those with the lowest PSNR below `below_db`.
  Snapshots(double below_db, std::size_t count) : below_db_(below_db), count_(count) {}

  // Offers frame `position`; copies the pictures when it is among the worst.
  void offer(std::int64_t position, double psnr_db, const YuvPicture& shown, const YuvPicture& reference);

  // Writes "frame-NNNNNN.png" for each kept frame into `directory` (made when
  // missing), and gives their names; false with *error on failure.
  bool write(const std::string& directory, std::vector<std::string>* names, std::string* error) const;

 private:
  struct Kept {
    std::int64_t position = 0;
    double psnr_db = 0;
    YuvPicture shown;
    YuvPicture reference;
  };
  double below_db_;
  std::size_t count_;
  std::vector<Kept> kept_;  // at most count_, any order
};

// The PNG bytes of `left` and `right` side by side. REQUIRES: the same size.
bool side_by_side_png(const YuvPicture& left, const YuvPicture& right, std::vector<unsigned char>* png,
                      std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_SNAPSHOTS_H_
