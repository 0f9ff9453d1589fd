// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-pattern's text reader (convert from text). The first byte
// chooses the bit order and the flip. A text that converts must come back to
// the same bytes after a trip through the text writer and the reader again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.h"
#include "tools/pattern/pattern_convert.h"

namespace pattern = quillon::pattern;

namespace {

// Converts `in` with `options` into a fresh memory file; false when refused.
bool convert(const std::string& in, const pattern::ConvertOptions& options, std::string* out) {
  std::FILE* input = quillon::fuzz::memory_file(reinterpret_cast<const std::uint8_t*>(in.data()),
                                                in.size(), "rb");
  std::FILE* output = quillon::fuzz::memory_file(nullptr, 0, "wb");
  std::string error;
  const bool converted = pattern::convert_pattern(input, "fuzz.txt", output, options, &error);
  FUZZ_CHECK(converted || !error.empty());
  *out = quillon::fuzz::contents_of(output);
  std::fclose(output);
  std::fclose(input);
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  pattern::ConvertOptions from_text;
  from_text.from = pattern::PatternForm::kText;
  from_text.to = pattern::PatternForm::kBinary;
  from_text.order = (data[0] & 1) ? pattern::BitOrder::kLsbFirst : pattern::BitOrder::kMsbFirst;
  from_text.flip = (data[0] & 2) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string binary;
  if (!convert(text, from_text, &binary)) return 0;
  FUZZ_CHECK(!binary.empty());

  pattern::ConvertOptions to_text = from_text;
  to_text.from = pattern::PatternForm::kBinary;
  to_text.to = pattern::PatternForm::kText;
  to_text.bits_per_line = data[0] >> 2;
  std::string text_again;
  FUZZ_CHECK(convert(binary, to_text, &text_again));
  std::string binary_again;
  FUZZ_CHECK(convert(text_again, from_text, &binary_again));
  FUZZ_CHECK(binary_again == binary);
  return 0;
}
