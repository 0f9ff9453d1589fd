#include "tools/pattern/pattern_convert.h"

#include <vector>

namespace quillon::tools::pattern {

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

// Takes whole bytes of channel bits and writes them in the output form.
class Encoder {
 public:
  Encoder(std::FILE* out, const ConvertOptions& options) : out_(out), options_(options) {}

  void byte(unsigned value) {
    if (options_.to == PatternForm::kBinary) {
      buffer_.push_back(static_cast<char>(value));
    } else {
      for (int i = 0; i < 8; ++i) {
        const int shift = options_.order == BitOrder::kMsbFirst ? 7 - i : i;
        buffer_.push_back(((value >> shift) & 1u) != 0 ? '1' : '0');
        ++line_bits_;
        if (line_bits_ == options_.bits_per_line) {
          buffer_.push_back('\n');
          line_bits_ = 0;
        }
      }
    }
    if (buffer_.size() >= kChunkBytes) flush();
  }

  void finish() {
    if (options_.to == PatternForm::kText && line_bits_ != 0) buffer_.push_back('\n');
    flush();
  }

 private:
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

  std::FILE* out_;
  const ConvertOptions& options_;
  std::string buffer_;
  std::uint64_t line_bits_ = 0;
};

std::string describe_character(int c, std::uint64_t line, std::uint64_t column) {
  char text[160];
  if (c >= 0x21 && c < 0x7F) {
    std::snprintf(text, sizeof text, "'%c' at line %llu, column %llu", c,
                  static_cast<unsigned long long>(line), static_cast<unsigned long long>(column));
  } else {
    std::snprintf(text, sizeof text, "byte 0x%02X at line %llu, column %llu", c,
                  static_cast<unsigned long long>(line), static_cast<unsigned long long>(column));
  }
  return text;
}

}  // namespace

bool convert_pattern(std::FILE* in, const std::string& in_name, std::FILE* out,
                     const ConvertOptions& options, std::string* error) {
  Encoder encoder(out, options);
  const unsigned flip_mask = options.flip ? 0xFFu : 0x00u;
  std::vector<unsigned char> chunk(kChunkBytes);
  std::uint64_t bits = 0;
  unsigned pending = 0;  // channel bits of the byte being assembled from text
  std::uint64_t line = 1;
  std::uint64_t column = 0;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    for (std::size_t i = 0; i < got; ++i) {
      const unsigned c = chunk[i];
      if (options.from == PatternForm::kBinary) {
        encoder.byte(c ^ flip_mask);
        bits += 8;
        continue;
      }
      ++column;
      if (c == '\n') {
        ++line;
        column = 0;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') continue;
      if (c != '0' && c != '1') {
        *error = "unexpected " + describe_character(static_cast<int>(c), line, column) + " in " +
                 in_name + ": a text pattern holds only '0', '1' and white space";
        return false;
      }
      const unsigned bit = (c == '1' ? 1u : 0u) ^ (flip_mask & 1u);
      const unsigned index = static_cast<unsigned>(bits % 8);
      pending |= options.order == BitOrder::kMsbFirst ? bit << (7 - index) : bit << index;
      if (++bits % 8 == 0) {
        encoder.byte(pending);
        pending = 0;
      }
    }
    if (got < chunk.size()) break;
  }
  if (std::ferror(in)) {
    *error = "cannot read " + in_name;
    return false;
  }
  if (bits == 0) {
    *error = in_name + " holds no bits: a pattern needs at least one byte";
    return false;
  }
  if (bits % 8 != 0) {
    *error = in_name + " holds " + std::to_string(bits) +
             " bits, not a whole number of bytes (a multiple of 8)";
    return false;
  }
  encoder.finish();
  return true;
}

}  // namespace quillon::tools::pattern
