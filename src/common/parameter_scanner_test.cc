// SPDX-License-Identifier: GPL-3.0-or-later
// scan_parameter_line over the scanning rules of the parameter file: each row
// reads one line from a temporary file, and from the same text in memory (as
// a run reads a parameter file of ordinary size), and checks the value stored
// (or the target left alone) and exactly what stays unread for the next read.
#include "common/parameter_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {
namespace {

// Checks the scanner with tables of inputs and expected outcomes, first for lines of the parameter
// file, then for command-line numbers. A row of the first table goes through scan_once, which uses
// scan_from to run the same format over a temporary file and over the string in memory, compares
// the two outcomes and returns the file's. The test compares that one with the row, so a row fails
// if either source departs from it. Conversion picks which target scan_from passes and how its
// value is turned into text.
enum class Conversion { kNone, kInteger, kWord, kCharacter };

// scan_from fills only value; scan_once adds rest, since what is left is found differently for a
// stream and for a string.
struct Outcome {
  std::string value;  // the target after the read, as text
  std::string rest;   // everything the read left unread
};

// A temporary file holding `text`, positioned at its start.
std::FILE* file_holding(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  // C requires a reposition between writing to a stream and reading from it, so this call is
  // needed for more than the position.
  std::rewind(file);
  return file;
}

// Targets start at the values the readers give them before their line:
// -1 for integers, "<unset>" for words and no character for "%c".
Outcome scan_from(ScanSource& source, const char* format, Conversion conversion) {
  Outcome result;
  switch (conversion) {
    case Conversion::kNone:
      // No target is passed, so value stays empty and such a row is judged by what is left unread.
      scan_parameter_line(source, format);
      break;
    case Conversion::kInteger: {
      // As the run's 32-bit fields take it.
      std::int64_t value = -1;
      const bool converted = scan_parameter_line(source, format, {&value, nullptr, nullptr}).converted;
      // The scan saturates at 64 bits, so the 32-bit clamp is applied here: 4294967304 arrives
      // intact and becomes 2147483647. Without a match the initial -1 is shown.
      result.value = std::to_string(converted ? saturate_to_int32(value) : value);
      break;
    }
    case Conversion::kWord: {
      std::string value = "<unset>";
      scan_parameter_line(source, format, {nullptr, &value, nullptr});
      result.value = value;
      break;
    }
    case Conversion::kCharacter: {
      std::optional<char> value;
      scan_parameter_line(source, format, {nullptr, nullptr, &value});
      result.value = value ? std::string(1, *value) : "<none>";
      break;
    }
  }
  return result;
}

// The outcome of the read from a file; the same read from the text in memory
// must come out the same.
Outcome scan_once(const std::string& input, const char* format, Conversion conversion) {
  std::FILE* file = file_holding(input);
  ScanSource file_source(file);
  Outcome result = scan_from(file_source, format, conversion);
  // The rest is read from the FILE itself and not through ScanSource, which shows that a put-back
  // character really is back in the stream and that nothing was read ahead.
  int c;
  while ((c = std::fgetc(file)) != EOF) result.rest.push_back(static_cast<char>(c));
  std::fclose(file);
  ScanSource text_source{std::string_view(input)};
  Outcome from_text = scan_from(text_source, format, conversion);
  // The rest is cut at offset(), so a miscounted character shows up as a wrong rest. At the end of
  // the text the offset equals the length and substr gives an empty string.
  from_text.rest = input.substr(text_source.offset());
  EXPECT_EQ(from_text.value, result.value) << "read from memory";
  EXPECT_EQ(from_text.rest, result.rest) << "read from memory";
  return result;
}

// Each sign must match one in the file, while the two line breaks act as one skip: the second
// finds no whitespace left.
const char kSeparator[] = "===========================================================\n\n";
const char kFrameSize[] = "- frame size (in bits): %d\n";
const char kPattern[] = "- file containing the bit error pattern: %s\n";
// The blank before %c does the skipping, as %c itself takes whitespace too. With no answer on the
// line, that blank runs over the line break and %c takes the '-' of the next label.
const char kMode[] = "- acknowledged mode (y/n): %c\n";
const char kStart[] = "- start position in the pattern (in bytes): %d\n";

// A row whose conversion fails gives the target's starting value as its value, such as "-1" or
// "<unset>". input, value and rest are std::string so that they can hold a NUL byte.
struct ScanCase {
  const char* name;
  std::string input;
  const char* format;
  Conversion conversion;
  std::string value;
  std::string rest;
};

TEST(ParameterScannerTest, FollowsTheScanningRules) {
  using C = Conversion;
  const std::string long_word(150, 'w');
  // In a mismatch, rest starts at the first character that differs: "- Frame" against "- frame"
  // has already used up the hyphen and the blank. The NUL row states its length, 41 label
  // characters plus 5, because a plain literal would end at the NUL.
  const std::vector<ScanCase> cases = {
      {"plain line", "- frame size (in bits): 640\n- next", kFrameSize, C::kInteger, "640",
       "- next"},
      {"CRLF line ends", "- frame size (in bits): 640\r\n\r\n- next", kFrameSize, C::kInteger,
       "640", "- next"},
      {"extra blank lines and blanks swallowed by the line break", "- frame size (in bits): 640\n\n \t\n\n   - next",
       kFrameSize, C::kInteger, "640", "- next"},
      {"blanks of the label doubled or a line break", "-  frame\n size\t(in    bits):640\n",
       kFrameSize, C::kInteger, "640", ""},
      {"blanks of the label left out", "-framesize(inbits):\n\n640\n", kFrameSize, C::kInteger,
       "640", ""},
      {"blank before the colon", "- frame size (in bits) : 640\n", kFrameSize, C::kInteger, "-1",
       " : 640\n"},
      {"case differs", "- Frame size (in bits): 640\n", kFrameSize, C::kInteger, "-1",
       "Frame size (in bits): 640\n"},
      {"value followed by text", "- frame size (in bits): 640 bits\n- next", kFrameSize,
       C::kInteger, "640", "bits\n- next"},
      {"number without digits", "- frame size (in bits): abc\n", kFrameSize, C::kInteger, "-1",
       "abc\n"},
      {"plus sign", "- frame size (in bits): +12\n", kFrameSize, C::kInteger, "12", ""},
      {"minus sign", "- start position in the pattern (in bytes): -5\n", kStart, C::kInteger, "-5",
       ""},
      {"largest 32-bit number", "- frame size (in bits): 2147483647\n", kFrameSize, C::kInteger,
       "2147483647", ""},
      {"smallest 32-bit number", "- frame size (in bits): -2147483648\n", kFrameSize,
       C::kInteger, "-2147483648", ""},
      {"one beyond 32 bits saturates", "- frame size (in bits): 2147483648\n", kFrameSize,
       C::kInteger, "2147483647", ""},
      {"2^32 + 8 saturates instead of wrapping to 8", "- frame size (in bits): 4294967304\n",
       kFrameSize, C::kInteger, "2147483647", ""},
      {"below 32 bits saturates", "- frame size (in bits): -99999999999\n", kFrameSize,
       C::kInteger, "-2147483648", ""},
      {"number of 400 digits", "- frame size (in bits): " + std::string(400, '9') + "\nx",
       kFrameSize, C::kInteger, "2147483647", "x"},
      {"end of file before the value", "- frame size (in bits): ", kFrameSize, C::kInteger, "-1",
       ""},
      {"end of file inside the label", "- frame si", kFrameSize, C::kInteger, "-1", ""},
      {"empty file", "", kFrameSize, C::kInteger, "-1", ""},
      {"word", "- file containing the bit error pattern: pattern.bin\n- start", kPattern,
       C::kWord, "pattern.bin", "- start"},
      {"word of 150 characters", "- file containing the bit error pattern: " + long_word + "\n",
       kPattern, C::kWord, long_word, ""},
      {"word ending at the end of file", "- file containing the bit error pattern: p.bin",
       kPattern, C::kWord, "p.bin", ""},
      {"name with a blank is read as its first word",
       "- file containing the bit error pattern: my pattern.bin\n", kPattern, C::kWord, "my",
       "pattern.bin\n"},
      {"word missing at the end of file", "- file containing the bit error pattern:  \n",
       kPattern, C::kWord, "<unset>", ""},
      {"answer", "- acknowledged mode (y/n): n\n- fully", kMode, C::kCharacter, "n", "- fully"},
      {"answer written as yes", "- acknowledged mode (y/n): yes\n- fully", kMode, C::kCharacter,
       "y", "es\n- fully"},
      {"line without an answer takes the next label's hyphen",
       "- acknowledged mode (y/n):\n- fully-persistent ARQ (y/n): n\n", kMode, C::kCharacter, "-",
       "fully-persistent ARQ (y/n): n\n"},
      {"answer on a later line", "- acknowledged mode (y/n): \r\n\r\n y\n", kMode, C::kCharacter,
       "y", ""},
      {"answer missing at the end of file", "- acknowledged mode (y/n): ", kMode, C::kCharacter,
       "<none>", ""},
      {"separator of 59 signs", std::string(59, '=') + "\n\nRadio", kSeparator, C::kNone, "",
       "Radio"},
      {"separator of 60 signs leaves one over", std::string(60, '=') + "\n\nRadio", kSeparator,
       C::kNone, "", "=\n\nRadio"},
      {"separator of 58 signs fails at the line break", std::string(58, '=') + "\n\nRadio",
       kSeparator, C::kNone, "", "\n\nRadio"},
      {"heading without its blank line", "General Settings:\n-----------------\n",
       "General Settings:\n\n", C::kNone, "", "-----------------\n"},
      {"blank in front of the title",
       " Parameter File for setting up the RTP/IP over 3G simulator:\n",
       "Parameter File for setting up the RTP/IP over 3G simulator:\n\n", C::kNone, "",
       " Parameter File for setting up the RTP/IP over 3G simulator:\n"},
      {"whitespace read", " \r\n\t\v\f\n=", "\n", C::kNone, "", "="},
      {"NUL byte in a word", std::string("- file containing the bit error pattern: a\0b c", 46), kPattern,
       C::kWord, std::string("a\0b", 3), "c"},
      {"whitespace read at the end of file", "", "\n", C::kNone, "", ""},
  };
  for (const ScanCase& c : cases) {
    // Names the row in failure messages, including those raised inside scan_once.
    SCOPED_TRACE(c.name);
    const Outcome result = scan_once(c.input, c.format, c.conversion);
    EXPECT_EQ(result.value, c.value);
    EXPECT_EQ(result.rest, c.rest);
  }
}

// A file read leaves its target alone when no digit is found; the parser has no earlier value to
// keep, so "abc", "" and "-" give 0.
TEST(ParameterScannerTest, CommandLineNumbers) {
  // The smallest value is written as -2147483647 - 1 because 2147483648 alone does not fit a
  // 32-bit int. In the last row the leading zeros keep the magnitude at 0, so the long run of
  // digits gives 42 and does not saturate.
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"5", 5},           {"  \t7", 7},       {"+5", 5},
      {"-1", -1},         {"12abc", 12},      {"abc", 0},
      {"", 0},            {"-", 0},           {"1 2", 1},
      {"2147483647", 2147483647},             {"2147483648", 2147483647},
      {"4294967304", 2147483647},             {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},       {"000000000000000000000000042", 42},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_leading_int32(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace quillon
