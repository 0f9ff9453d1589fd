// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion between the binary pattern and its other forms, each of which
// holds one unit per channel bit, in channel order:
//   text        '1' an erroneous bit, '0' a correct one; white space between
//               them is ignored when reading
//   g192        the headerless softbit format of the ITU-T G.191 error
//               insertion tools: a 16-bit little-endian word per bit, 0x0081
//               erroneous, 0x007F correct
//   g192-bytes  its byte-oriented variant: a byte per bit, 0x81 erroneous,
//               0x7F correct
// In the binary form the bit order says which bit of a byte is its first
// channel bit. Flipping inverts every bit, for tools that mark correct bits
// with 1.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {

enum class PatternForm { kBinary, kText, kG192, kG192Bytes };

struct ConvertOptions {
  PatternForm from = PatternForm::kBinary;
  PatternForm to = PatternForm::kBinary;
  BitOrder order = BitOrder::kMsbFirst;
  bool flip = false;
  std::uint64_t bits_per_line = 64;  // text output: line length, 0 for one line
};

// Reads the whole of `in` (named `in_name` in messages) and writes the
// converted pattern to `out`. Input that holds no bit, a bit count that is
// not a multiple of 8, text with other characters and G.192 words or bytes
// other than the two of the format are refused: false,
// with a one-line reason in *error (what was written to `out` then is to be
// discarded).
bool convert_pattern(std::FILE* in, const std::string& in_name, std::FILE* out,
                     const ConvertOptions& options, std::string* error);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_
