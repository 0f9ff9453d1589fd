// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_convert.h"

#include <vector>

namespace quillon::pattern {

namespace {

// Converts a pattern by pushing input bytes one at a time through a Decoder into an Encoder. The
// two meet at whole bytes of channel bits: the decoder checks the input and packs its bits, the
// encoder unpacks them into the output form. Flipping is done in the decoder alone, so it is
// applied once. Both sides use the same bit order, which therefore cancels out between two
// unpacked forms. The decoder must accept the end of the input before the encoder finishes.
constexpr std::size_t kChunkBytes = 1 << 16;
constexpr unsigned kG192Correct = 0x7F;    // 0x007F as a word
constexpr unsigned kG192Erroneous = 0x81;  // 0x0081 as a word

// Takes whole bytes of channel bits and writes them in the output form.
class Encoder {
 public:
  Encoder(std::FILE* out, const ConvertOptions& options) : out_(out), options_(options) {}

  void byte(unsigned value) {
    if (options_.to == PatternForm::kBinary) {
      buffer_.push_back(static_cast<char>(value));
    } else {
      // Channel bits leave in order: 0xA0 gives 1, 0, 1 and then five zeros msb-first, but five
      // zeros and then 1, 0, 1 lsb-first.
      for (int i = 0; i < 8; ++i) {
        const int shift = options_.order == BitOrder::kMsbFirst ? 7 - i : i;
        bit(((value >> shift) & 1u) != 0);
      }
    }
    // Tested after a whole byte, so the buffer can pass the limit by a few characters: one byte
    // grows to 16 as words.
    if (buffer_.size() >= kChunkBytes) flush();
  }

  // Writes what is left in the buffer. Of 16 bits at 6 a line, 4 are still open and get their
  // newline here; at 8 a line none are.
  void finish() {
    if (options_.to == PatternForm::kText && line_bits_ != 0) buffer_.push_back('\n');
    flush();
  }

 private:
  void bit(bool erroneous) {
    switch (options_.to) {
      case PatternForm::kG192:
        buffer_.push_back(static_cast<char>(erroneous ? kG192Erroneous : kG192Correct));
        buffer_.push_back('\0');  // the high byte of the little-endian word
        return;
      case PatternForm::kG192Bytes:
        buffer_.push_back(static_cast<char>(erroneous ? kG192Erroneous : kG192Correct));
        return;
      default:
        buffer_.push_back(erroneous ? '1' : '0');
        // The count is at least 1 when compared, so a bits_per_line of 0 does not match and the
        // output stays on one line.
        if (++line_bits_ == options_.bits_per_line) {
          buffer_.push_back('\n');
          line_bits_ = 0;
        }
    }
  }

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


// Takes the input's bytes in order and assembles channel bits into bytes for
// the encoder, checking each unit of the input form.
class Decoder {
 public:
  Decoder(const std::string& in_name, const ConvertOptions& options, Encoder* encoder)
      : in_name_(in_name), options_(options), encoder_(encoder),
        flip_mask_(options.flip ? 0xFFu : 0x00u) {}

  bool take(unsigned c, std::string* error) {
    ++offset_bytes_;
    switch (options_.from) {
      case PatternForm::kBinary:
        encoder_->byte(c ^ flip_mask_);
        bits_ += 8;
        return true;
      case PatternForm::kText:
        return take_text(c, error);
      case PatternForm::kG192Bytes:
        return take_g192(c, error);
      case PatternForm::kG192:
        // The count already includes this byte, so odd means the low half of a word: 0x81 then
        // 0x00 gives 0x0081.
        if (offset_bytes_ % 2 == 1) {
          low_byte_ = c;
          return true;
        }
        return take_g192(low_byte_ | c << 8, error);
    }
    return true;
  }

  // Checks the end of the input; on success the encoder has every byte.
  bool finish(std::string* error) {
    // Tested first, because a stray last byte has added no bit: 15 bytes would otherwise be
    // reported as 7 bits.
    if (options_.from == PatternForm::kG192 && offset_bytes_ % 2 != 0) {
      *error = in_name_ + " holds " + std::to_string(offset_bytes_) +
               " bytes: a G.192 pattern holds 16-bit words, an even number of bytes";
      return false;
    }
    // Needs its own test, as 0 is a multiple of 8 and would pass the next one.
    if (bits_ == 0) {
      *error = in_name_ + " holds no bits: a pattern needs at least one byte";
      return false;
    }
    if (bits_ % 8 != 0) {
      *error = in_name_ + " holds " + std::to_string(bits_) +
               " bits, not a whole number of bytes (a multiple of 8)";
      return false;
    }
    return true;
  }

 private:
  bool take_text(unsigned c, std::string* error) {
    ++column_;
    if (c == '\n') {
      ++line_;
      column_ = 0;
      return true;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return true;
    if (c != '0' && c != '1') {
      *error = "unexpected " + describe_character(static_cast<int>(c), line_, column_) + " in " +
               in_name_ + ": a text pattern holds only '0', '1' and white space";
      return false;
    }
    add_bit(c == '1');
    return true;
  }

  bool take_g192(unsigned unit, std::string* error) {
    if (unit != kG192Correct && unit != kG192Erroneous) {
      const bool words = options_.from == PatternForm::kG192;
      char text[160];
      // The offset counts from 0 and names the unit's first byte: a bad fourth word is complete
      // after 8 bytes and reported at byte 6.
      std::snprintf(text, sizeof text, words ? "unexpected word 0x%04X at byte %llu of "
                                             : "unexpected byte 0x%02X at byte %llu of ",
                    unit, static_cast<unsigned long long>(offset_bytes_ - (words ? 2 : 1)));
      *error = text + in_name_ +
               (words ? ": a G.192 pattern holds only 0x007F (correct) and 0x0081 (erroneous)"
                      : ": a G.192 byte pattern holds only 0x7F (correct) and 0x81 (erroneous)");
      return false;
    }
    add_bit(unit == kG192Erroneous);
    return true;
  }

  // The bits 1, 0, 1 and five zeros make 0xA0 msb-first and 0x05 lsb-first; flipped, they make
  // 0x5F and 0xFA.
  void add_bit(bool erroneous) {
    const unsigned bit = (erroneous ? 1u : 0u) ^ (flip_mask_ & 1u);
    const unsigned index = static_cast<unsigned>(bits_ % 8);
    pending_ |= options_.order == BitOrder::kMsbFirst ? bit << (7 - index) : bit << index;
    // The byte goes out with its eighth bit, so pending_ is 0 whenever bits_ is a multiple of 8.
    if (++bits_ % 8 == 0) {
      encoder_->byte(pending_);
      pending_ = 0;
    }
  }

  const std::string& in_name_;
  const ConvertOptions& options_;
  Encoder* encoder_;
  const unsigned flip_mask_;
  std::uint64_t offset_bytes_ = 0;  // input bytes taken
  std::uint64_t bits_ = 0;          // channel bits taken
  unsigned pending_ = 0;            // channel bits of the byte being assembled
  unsigned low_byte_ = 0;           // G.192: the first byte of the word being read
  std::uint64_t line_ = 1;          // text: where the reader is, for messages
  std::uint64_t column_ = 0;
};
}  // namespace

bool convert_pattern(std::FILE* in, const std::string& in_name, std::FILE* out,
                     const ConvertOptions& options, std::string* error) {
  Encoder encoder(out, options);
  Decoder decoder(in_name, options, &encoder);
  std::vector<unsigned char> chunk(kChunkBytes);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    for (std::size_t i = 0; i < got; ++i) {
      if (!decoder.take(chunk[i], error)) return false;
    }
    // A short read means the end or an error. Input of exactly 65536 bytes takes a second read,
    // which returns 0.
    if (got < chunk.size()) break;
  }
  // Comes before decoder.finish(), or a read that broke off midway could be blamed on the bit
  // count.
  if (std::ferror(in)) {
    *error = "cannot read " + in_name;
    return false;
  }
  if (!decoder.finish(error)) return false;
  encoder.finish();
  return true;
}

}  // namespace quillon::pattern
