// SPDX-License-Identifier: GPL-3.0-or-later
// Formatted reads of the parameter file.
//
// The parameter file is read front to back, one line per call, each line by a
// format that is the line's own text with at most one conversion ("%d", "%s"
// or "%c"). The scanning rules:
//  - A blank or line break in the format skips any run of whitespace in the
//    file (blank, tab, line feed, carriage return, vertical tab, form feed),
//    none included.
//  - Any other format character must equal the next file character exactly;
//    at the first that differs the read stops and leaves that character unread.
//  - "%d" skips whitespace, takes an optional sign and the digits that follow;
//    a value beyond the target's width saturates at its limits.
//  - "%s" skips whitespace and takes the whole run of non-whitespace, any length.
//  - "%c" takes the very next character, whitespace or not.
//  - The end of the file stops the read. A target whose conversion is not
//    reached, or does not match, keeps its value. Nothing reports success to
//    the run; the scan result below serves tools that edit a file's text.
#ifndef QUILLON_COMMON_PARAMETER_SCANNER_H_
#define QUILLON_COMMON_PARAMETER_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Where a scan reads from: a C stream at its read position, or a text in
// memory from its start. Counts the characters consumed, so that a scan can
// say where in the text a value stood. Reads lazily: a stream is read no
// further than the formats go.
class ScanSource {
 public:
  explicit ScanSource(std::FILE* file) : file_(file) {}
  explicit ScanSource(std::string_view text) : text_(text) {}

  // The next character as an unsigned char, or EOF.
  int get();
  // Puts back the character that the last get returned.
  void unget(int c);
  // Characters consumed so far.
  std::size_t offset() const { return offset_; }

 private:
  std::FILE* file_ = nullptr;
  std::string_view text_;
  std::size_t offset_ = 0;
};

// Where a conversion stores its value; at most one member is set. An integer
// is taken in 64 bits, saturating at their limits.
struct ScanTarget {
  std::int64_t* integer = nullptr;
  std::string* word = nullptr;
  std::optional<char>* character = nullptr;
};

// What one read did: whether its conversion matched, and where the value's
// characters stood in the source (offsets as ScanSource::offset counts them).
struct ScanResult {
  bool converted = false;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// Applies one format to `source` by the scanning rules.
ScanResult scan_parameter_line(ScanSource& source, std::string_view format,
                               const ScanTarget& target = {});

// Converts a command-line number the way "%d" does, after leading whitespace:
// optional sign, digits up to the first other character, saturating at the
// 32-bit (or 64-bit) limits; no digit at all gives 0.
std::int32_t parse_leading_int32(const char* text);
std::int64_t parse_leading_int64(const char* text);

// The value clamped to the 32-bit limits.
constexpr std::int32_t saturate_to_int32(std::int64_t value) {
  return value > INT32_MAX   ? INT32_MAX
         : value < INT32_MIN ? INT32_MIN
                             : static_cast<std::int32_t>(value);
}

}  // namespace quillon

#endif  // QUILLON_COMMON_PARAMETER_SCANNER_H_
