// Conversion between the binary pattern and its text form.
//
// The text form holds one character per channel bit, '1' for an erroneous bit
// and '0' for a correct one, in channel order; white space between them is
// ignored when reading. In the binary form the bit order says which bit of a
// byte is its first channel bit. Flipping inverts every bit, for tools that
// mark correct bits with 1.
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/pattern/pattern_analysis.h"

namespace quillon::tools::pattern {

enum class PatternForm { kBinary, kText };

struct ConvertOptions {
  PatternForm from = PatternForm::kBinary;
  PatternForm to = PatternForm::kBinary;
  BitOrder order = BitOrder::kMsbFirst;
  bool flip = false;
  std::uint64_t bits_per_line = 64;  // text output: line length, 0 for one line
};

// Reads the whole of `in` (named `in_name` in messages) and writes the
// converted pattern to `out`. Input that holds no bit, text whose bit count
// is not a multiple of 8 and text with other characters are refused: false,
// with a one-line reason in *error (what was written to `out` then is to be
// discarded).
bool convert_pattern(std::FILE* in, const std::string& in_name, std::FILE* out,
                     const ConvertOptions& options, std::string* error);

}  // namespace quillon::tools::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_CONVERT_H_
