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
//    a value beyond 32 bits saturates at INT32_MIN or INT32_MAX.
//  - "%s" skips whitespace and takes the whole run of non-whitespace, any length.
//  - "%c" takes the very next character, whitespace or not.
//  - The end of the file stops the read. A target whose conversion is not
//    reached, or does not match, keeps its value. Nothing reports success.
#ifndef QUILLON_COMMON_PARAMETER_SCANNER_H_
#define QUILLON_COMMON_PARAMETER_SCANNER_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace quillon {

// A format without a conversion (titles, separators, headings, blank lines).
void read_parameter_line(std::FILE* file, const char* format);
// A format with "%d".
void read_parameter_line(std::FILE* file, const char* format, std::int32_t* value);
// A format with "%s".
void read_parameter_line(std::FILE* file, const char* format, std::string* value);
// A format with "%c"; *value stays empty when no character could be taken.
void read_parameter_line(std::FILE* file, const char* format, std::optional<char>* value);

// Converts a command-line number the way "%d" does, after leading whitespace:
// optional sign, digits up to the first other character, saturating at the
// 32-bit limits; no digit at all gives 0.
std::int32_t parse_leading_int32(const char* text);

}  // namespace quillon

#endif  // QUILLON_COMMON_PARAMETER_SCANNER_H_
