// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quillon::pattern {
namespace {

// Runs convert_pattern on strings through temporary files and compares the output and the error
// text. A helper turns one conversion into an Outcome, and the tests build on it: known bytes in
// both directions, all 256 byte values through the three unpacked forms with either order and flip
// setting, white space in text, and a table of refused inputs. The input name is fixed as in.txt,
// which expected messages quote.
struct Outcome {
  bool ok;
  std::string output;
  std::string error;
};

Outcome convert(const std::string& input, const ConvertOptions& options) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // A stream must be repositioned between writing and reading; this also puts the reader at the
  // first byte.
  std::rewind(in);
  Outcome outcome;
  outcome.ok = convert_pattern(in, "in.txt", out, options, &outcome.error);
  // The same switch from writing to reading, now for the converted pattern, which is collected
  // even when the conversion failed.
  std::fflush(out);
  std::rewind(out);
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, out)) > 0) outcome.output.append(chunk, got);
  std::fclose(in);
  std::fclose(out);
  return outcome;
}

ConvertOptions options(PatternForm from, PatternForm to, BitOrder order = BitOrder::kMsbFirst,
                       bool flip = false, std::uint64_t bits_per_line = 64) {
  ConvertOptions o;
  o.from = from;
  o.to = to;
  o.order = order;
  o.flip = flip;
  o.bits_per_line = bits_per_line;
  return o;
}

constexpr PatternForm kBin = PatternForm::kBinary;
constexpr PatternForm kText = PatternForm::kText;
constexpr PatternForm kG192 = PatternForm::kG192;
constexpr PatternForm kG192Bytes = PatternForm::kG192Bytes;
constexpr BitOrder kMsb = BitOrder::kMsbFirst;
constexpr BitOrder kLsb = BitOrder::kLsbFirst;

// G.192 units of the bits of `bits`, '1' erroneous: words, or bytes.
std::string g192(const std::string& bits, bool words) {
  std::string out;
  for (const char bit : bits) {
    out += bit == '1' ? '\x81' : '\x7F';
    // The high byte is zero in both units and comes second in a little-endian word.
    if (words) out += '\0';
  }
  return out;
}

// Checks each row in both directions. Lsb-first reads 0xA0 as 00000101. At 6 bits a line, 16 bits
// give lines of 6, 6 and 4, so on the way back a byte spans a line break.
TEST(PatternToolConvertTest, OtherFormsOfKnownBytes) {
  const struct {
    const char* name;
    std::string binary;
    ConvertOptions options;
    std::string text;
  } cases[] = {
      {"msb first", "\xA0\x01", options(kBin, kText, kMsb), "1010000000000001\n"},
      {"lsb first", "\xA0\x01", options(kBin, kText, kLsb), "0000010110000000\n"},
      {"flipped", "\xA0", options(kBin, kText, kMsb, true), "01011111\n"},
      {"short lines", "\xF0\x0F", options(kBin, kText, kMsb, false, 6), "111100\n000000\n1111\n"},
      {"one line", "\xF0\x0F", options(kBin, kText, kMsb, false, 0), "1111000000001111\n"},
      {"G.192 words", "\xA0\x01", options(kBin, kG192), g192("1010000000000001", true)},
      {"G.192 words lsb first", "\xA0", options(kBin, kG192, kLsb), g192("00000101", true)},
      {"G.192 bytes", "\xA0\x01", options(kBin, kG192Bytes), g192("1010000000000001", false)},
      {"G.192 bytes flipped", "\xA0", options(kBin, kG192Bytes, kMsb, true), g192("01011111", false)},
  };
  for (const auto& c : cases) {
    const Outcome to_text = convert(c.binary, c.options);
    ASSERT_TRUE(to_text.ok) << c.name << ": " << to_text.error;
    EXPECT_EQ(to_text.output, c.text) << c.name;
    // Flipping twice restores a bit and the order stays the same, so only the two forms are
    // swapped.
    ConvertOptions back = c.options;
    std::swap(back.from, back.to);
    const Outcome to_binary = convert(c.text, back);
    ASSERT_TRUE(to_binary.ok) << c.name << ": " << to_binary.error;
    EXPECT_EQ(to_binary.output, c.binary) << c.name;
  }
}

TEST(PatternToolConvertTest, EveryByteRoundTripsInEveryMode) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  const struct {
    PatternForm form;
    std::size_t size;
  } forms[] = {{kText, 256u * 8 + 256u * 8 / 40 + 1}, {kG192, 256u * 8 * 2}, {kG192Bytes, 256u * 8}};
  for (const auto& form : forms) {
    for (const BitOrder order : {kMsb, kLsb}) {
      for (const bool flip : {false, true}) {
        const Outcome other = convert(all_bytes, options(kBin, form.form, order, flip, 40));
        ASSERT_TRUE(other.ok) << other.error;
        EXPECT_EQ(other.output.size(), form.size);
        const Outcome binary = convert(other.output, options(form.form, kBin, order, flip));
        ASSERT_TRUE(binary.ok) << binary.error;
        EXPECT_EQ(binary.output, all_bytes) << "form " << static_cast<int>(form.form) << " order "
                                            << static_cast<int>(order) << " flip " << flip;
      }
    }
  }
  // Between two forms of one bit per unit, with no binary in between.
  const Outcome words = convert("1111 0000 0000 1111", options(kText, kG192));
  // The digits are packed into bytes and unpacked in the same order, so they come out as they went
  // in.
  EXPECT_EQ(words.output, g192("1111000000001111", true));
  // The length is given because the string starts with a zero byte, where a plain literal would
  // end. Flipped, 0x12 is 0xED.
  const Outcome flipped = convert(std::string("\x00\xFF\x12", 3), options(kBin, kBin, kMsb, true));
  EXPECT_EQ(flipped.output, std::string("\xFF\x00\xED", 3));
}

// Space, tab, carriage return and newline stand before, between and after the digits; the 16
// digits left make two bytes.
TEST(PatternToolConvertTest, TextIgnoresWhiteSpace) {
  const Outcome out = convert(" 1111 0000\r\n\t0000  1111 \n", options(kText, kBin));
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.output, "\xF0\x0F");
}

// Positions are part of what is checked. A column counts white space too, so the 2 after eight
// other characters is at column 9. A word is read low byte first: 0x7F 0x01 is 0x017F, and after
// three good words it starts at byte 6.
TEST(PatternToolConvertTest, RefusesBadInput) {
  const struct {
    std::string input;
    ConvertOptions options;
    const char* message;
  } cases[] = {
      {"", options(kBin, kText), "in.txt holds no bits"},
      {" \n\n", options(kText, kBin), "in.txt holds no bits"},
      {"1010101", options(kText, kBin), "holds 7 bits, not a whole number of bytes"},
      {"10101010\n0101x010\n", options(kText, kBin), "unexpected 'x' at line 2, column 5 in in.txt"},
      {"0000000\x01", options(kText, kBin), "unexpected byte 0x01 at line 1, column 8"},
      {"0000 0002", options(kText, kText), "unexpected '2' at line 1, column 9"},
      {g192("1111000", true), options(kG192, kBin), "holds 7 bits, not a whole number of bytes"},
      {g192("1111000", true) + "\x7F", options(kG192, kBin),
       "in.txt holds 15 bytes: a G.192 pattern holds 16-bit words, an even number of bytes"},
      {g192("111", true) + "\x7F\x01" + g192("0000", true), options(kG192, kBin),
       "unexpected word 0x017F at byte 6 of in.txt: a G.192 pattern holds only 0x007F (correct) and "
       "0x0081 (erroneous)"},
      {g192("11", true) + "\x6B\x21", options(kG192, kText), "unexpected word 0x216B at byte 4"},
      {g192("11111", false) + "\x80", options(kG192Bytes, kBin),
       "unexpected byte 0x80 at byte 5 of in.txt: a G.192 byte pattern holds only 0x7F (correct) and "
       "0x81 (erroneous)"},
      {"", options(kG192, kBin), "in.txt holds no bits"},
  };
  for (const auto& c : cases) {
    const Outcome out = convert(c.input, c.options);
    EXPECT_FALSE(out.ok) << c.message;
    // A substring is enough, so a row can give just the part of the message it is about.
    EXPECT_NE(out.error.find(c.message), std::string::npos) << out.error;
  }
}

}  // namespace
}  // namespace quillon::pattern
