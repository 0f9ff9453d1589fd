// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/y4m_file.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <sstream>

namespace quillon::video {

namespace {

// Reads and writes YUV4MPEG2 files, one picture at a time. For reading, open must succeed first:
// it checks the header and stores the picture size and frame rate, and next relies on that size to
// know how many bytes follow each FRAME line. Failures come back as false with a message. The
// writing functions work on a file the caller has opened, header first and then the pictures.
constexpr std::size_t kLongestHeaderBytes = 4096;
// Bounds the memory a header can ask for: at 16384 x 16384 a picture takes 402,653,184 bytes.
constexpr int kLargestSide = 16384;

// Reads up to a newline; false when the file ends first or the line is longer than `limit`.
bool read_line(std::FILE* file, std::size_t limit, std::string* line) {
  line->clear();
  for (;;) {
    // Kept as an int so that EOF stays distinct from the byte 0xFF.
    const int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == '\n') return true;
    // Tested after the newline, so a line of exactly `limit` characters still passes.
    if (line->size() == limit) return false;
    line->push_back(static_cast<char>(c));
  }
}

bool parse_int(const std::string& text, std::int64_t* value) {
  const char* end = text.data() + text.size();
  const auto [at, status] = std::from_chars(text.data(), end, *value);
  // The whole text must be a number: "176" passes, "176x" and empty text fail. Negative numbers
  // pass and are left to the caller's range checks.
  return status == std::errc() && at == end;
}

}  // namespace

Y4mReader::~Y4mReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Y4mReader::open(const std::string& path, std::string* error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string header;
  // The space after the magic word is part of the match, which guarantees the ten characters
  // parse_header skips.
  if (!read_line(file_, kLongestHeaderBytes, &header) || header.rfind("YUV4MPEG2 ", 0) != 0) {
    *error = path + " is not a YUV4MPEG2 file (no \"YUV4MPEG2\" header line)";
    return false;
  }
  return parse_header(header, error);
}

bool Y4mReader::parse_header(const std::string& header, std::string* error) {
  std::istringstream words(header.substr(10));
  std::string word;
  // Zero stands for a missing field and fails the size check below.
  std::int64_t width = 0;
  std::int64_t height = 0;
  while (words >> word) {
    const std::string value = word.substr(1);
    const std::size_t colon = value.find(':');
    bool good = true;
    if (word[0] == 'W') {
      good = parse_int(value, &width);
    } else if (word[0] == 'H') {
      good = parse_int(value, &height);
    } else if (word[0] == 'F') {
      // The colon test comes first, so the text is split only where there is one. F30000:1001
      // gives 30000 and 1001; F0:0 is refused.
      good = colon != std::string::npos &&
             parse_int(value.substr(0, colon), &frame_rate_.numerator) &&
             parse_int(value.substr(colon + 1), &frame_rate_.denominator) &&
             frame_rate_.numerator > 0 && frame_rate_.denominator > 0;
    } else if (word[0] == 'C') {
      // Names must match exactly, since 420p10 also begins with 420 but stores two bytes per
      // sample. A header without a C field is accepted as 4:2:0.
      if (value.rfind("420", 0) != 0 || (value != "420" && value != "420jpeg" &&
                                         value != "420paldv" && value != "420mpeg2")) {
        *error = path_ + " holds pictures in colour space " + value + "; only 8-bit 4:2:0 is supported";
        return false;
      }
    }
    if (!good) {
      *error = path_ + " has a broken header field " + word;
      return false;
    }
  }
  // An F field that passed has a numerator above 0, so 0 means there was none.
  if (width < kMinimumSide || height < kMinimumSide || width > kLargestSide || height > kLargestSide ||
      frame_rate_.numerator == 0) {
    *error = path_ + ": the header lacks a frame rate or a picture size between " +
             std::to_string(kMinimumSide) + " and " + std::to_string(kLargestSide);
    return false;
  }
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  return true;
}

bool Y4mReader::next(YuvPicture* picture, std::string* error) {
  error->clear();
  std::string line;
  // Looks one byte ahead to tell a clean end of file, where *error stays empty, from a broken
  // frame. The byte is put back for read_line.
  const int first = std::fgetc(file_);
  if (first == EOF) return false;
  std::ungetc(first, file_);
  if (!read_line(file_, kLongestHeaderBytes, &line) || line.rfind("FRAME", 0) != 0) {
    *error = path_ + ": picture " + std::to_string(pictures_read_) + " does not begin with FRAME";
    return false;
  }
  // Sizes the buffer that sets the read length: 176 x 144 gives 25,344 + 2 x 6,336 = 38,016 bytes.
  picture->fill(width_, height_, 0);
  if (std::fread(picture->planes.data(), 1, picture->planes.size(), file_) != picture->planes.size()) {
    *error = path_ + ": picture " + std::to_string(pictures_read_) + " is cut off";
    return false;
  }
  ++pictures_read_;
  return true;
}

void write_y4m_header(std::FILE* file, int width, int height, FrameRate rate) {
  std::fprintf(file, "YUV4MPEG2 W%d H%d F%" PRId64 ":%" PRId64 " Ip A1:1 C420mpeg2\n", width,
               height, rate.numerator, rate.denominator);
}

void write_y4m_picture(std::FILE* file, const YuvPicture& picture) {
  std::fputs("FRAME\n", file);
  std::fwrite(picture.planes.data(), 1, picture.planes.size(), file);
}

}  // namespace quillon::video
