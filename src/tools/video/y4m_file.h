// SPDX-License-Identifier: GPL-3.0-or-later
// YUV4MPEG2 (.y4m) files of 8-bit 4:2:0 pictures: a one-line header
// ("YUV4MPEG2 W176 H144 F15:1 ..."), then per picture a line beginning
// "FRAME" and the Y, U and V planes.
#ifndef QUILLON_TOOLS_VIDEO_Y4M_FILE_H_
#define QUILLON_TOOLS_VIDEO_Y4M_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/video/frame_rate.h"
#include "tools/video/yuv_picture.h"

namespace quillon::video {

// Reads pictures one by one. Holds the file open; owns nothing else.
class Y4mReader {
 public:
  Y4mReader() = default;
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;
  ~Y4mReader();

  // Opens `path` and reads its header. Fails, with *error naming the file, when
  // it cannot be opened or its header is not that of 8-bit 4:2:0 YUV4MPEG2.
  bool open(const std::string& path, std::string* error);

  // Reads the next picture. False at the end of the file (*error empty) or on
  // a broken frame (*error says so).
  bool next(YuvPicture* picture, std::string* error);

  int width() const { return width_; }
  int height() const { return height_; }
  FrameRate frame_rate() const { return frame_rate_; }

 private:
  bool parse_header(const std::string& header, std::string* error);

  std::FILE* file_ = nullptr;
  std::string path_;
  int width_ = 0;
  int height_ = 0;
  FrameRate frame_rate_;
  std::int64_t pictures_read_ = 0;
};

// Writes the header for pictures of `width` x `height` at `rate`, with the
// chroma siting of decoded H.264 (C420mpeg2: left, as ffmpeg writes it).
void write_y4m_header(std::FILE* file, int width, int height, FrameRate rate);
// Writes one picture. REQUIRES: the size written in the header.
void write_y4m_picture(std::FILE* file, const YuvPicture& picture);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_Y4M_FILE_H_
