// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/parameter_scanner.h"

#include <cstdint>

namespace quillon {

// Matches text against a format one character at a time, with one character of lookahead, and
// turns decimal digits into saturated integers. scan_parameter_line walks the format and hands
// each conversion to convert, which stores into the caller's target and notes the value's offsets.
// Both read through ScanSource::get and return the first character that does not fit through
// unget, so the next call on the same source resumes there. The command-line parsers walk a
// NUL-terminated string instead, but share the whitespace set and SaturatingDecimal.
int ScanSource::get() {
  int c;
  if (file_ != nullptr) {
    c = std::getc(file_);
  } else {
    c = offset_ < text_.size() ? static_cast<unsigned char>(text_[offset_]) : EOF;
  }
  if (c != EOF) ++offset_;
  return c;
}

void ScanSource::unget(int c) {
  // get does not count EOF, so putting it back must leave the offset alone; callers can unget
  // whatever ended their loop without testing it.
  if (c == EOF) return;
  if (file_ != nullptr) std::ungetc(c, file_);
  --offset_;
}

namespace {

bool is_scan_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_whitespace(ScanSource& source) {
  int c;
  while ((c = source.get()) != EOF && is_scan_whitespace(c)) {
  }
  source.unget(c);
}

// Accumulates decimal digits with saturation at the 64-bit limits.
class SaturatingDecimal {
 public:
  explicit SaturatingDecimal(bool negative) : negative_(negative) {}
  void add_digit(int digit) {
    // The magnitude is capped at INT64_MAX + 1, which saturates either way;
    // the test before the step keeps the arithmetic from overflowing.
    constexpr std::uint64_t kCap = std::uint64_t{INT64_MAX} + 1;
    const auto d = static_cast<std::uint64_t>(digit);
    // With 922337203685477580 held, a digit 8 gives exactly the cap, while 9 lowers the limit to
    // 922337203685477579 and so yields the cap too; from the cap, further digits change nothing.
    magnitude_ = magnitude_ > (kCap - d) / 10 ? kCap : magnitude_ * 10 + d;
  }
  std::int64_t value() const {
    constexpr std::uint64_t kMaxPositive = INT64_MAX;
    if (negative_) {
      // A magnitude of 2^63 has no positive int64_t form, so it becomes INT64_MIN without a cast
      // or negation.
      return magnitude_ > kMaxPositive ? INT64_MIN : -static_cast<std::int64_t>(magnitude_);
    }
    return magnitude_ > kMaxPositive ? INT64_MAX : static_cast<std::int64_t>(magnitude_);
  }

 private:
  bool negative_;
  std::uint64_t magnitude_ = 0;
};

// Applies the conversion at the current position. Returns false when it did
// not match, which stops the read.
bool convert(ScanSource& source, char conversion, const ScanTarget& target, ScanResult* result) {
  if (conversion == 'd' || conversion == 's') skip_whitespace(source);
  result->value_begin = source.offset();
  switch (conversion) {
    case 'd': {
      int c = source.get();
      bool negative = false;
      if (c == '+' || c == '-') {
        negative = c == '-';
        c = source.get();
      }
      SaturatingDecimal number(negative);
      bool any_digit = false;
      while (c >= '0' && c <= '9') {
        number.add_digit(c - '0');
        any_digit = true;
        c = source.get();
      }
      // Only the character after the number goes back: for "-abc" the 'a' is unread again, but the
      // sign stays consumed.
      source.unget(c);
      if (!any_digit) return false;
      if (target.integer != nullptr) *target.integer = number.value();
      break;
    }
    case 's': {
      std::string word;
      int c;
      while ((c = source.get()) != EOF && !is_scan_whitespace(c)) {
        word.push_back(static_cast<char>(c));
      }
      source.unget(c);
      if (word.empty()) return false;
      if (target.word != nullptr) *target.word = std::move(word);
      break;
    }
    case 'c': {
      const int c = source.get();
      if (c == EOF) return false;
      if (target.character != nullptr) *target.character = static_cast<char>(c);
      break;
    }
    default:
      return false;  // not a conversion of the parameter file's formats
  }
  result->converted = true;
  // Taken after the unget, so the end excludes the stopping character: "- frame size (in bits):
  // 640" gives 24 and 27.
  result->value_end = source.offset();
  return true;
}

}  // namespace

ScanResult scan_parameter_line(ScanSource& source, std::string_view format,
                               const ScanTarget& target) {
  ScanResult result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char f = format[i];
    if (f == ' ' || f == '\n') {
      skip_whitespace(source);
      continue;
    }
    if (f == '%' && i + 1 < format.size() && format[i + 1] != '%') {
      ++i;
      if (!convert(source, format[i], target, &result)) return result;
      continue;
    }
    if (f == '%') ++i;  // "%%" stands for one '%'
    const int c = source.get();
    if (c == EOF) return result;
    // get yields 0 to 255, so the format's char is converted the same way; a plain char may be
    // negative for bytes above 127.
    if (c != static_cast<unsigned char>(format[i])) {
      source.unget(c);
      return result;
    }
  }
  return result;
}

std::int64_t parse_leading_int64(const char* text) {
  const char* p = text;
  while (is_scan_whitespace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  SaturatingDecimal number(negative);
  for (; *p >= '0' && *p <= '9'; ++p) number.add_digit(*p - '0');
  return number.value();
}

std::int32_t parse_leading_int32(const char* text) {
  // The second of two clamps: 4294967304 passes the 64-bit one unchanged and becomes 2147483647
  // here.
  return saturate_to_int32(parse_leading_int64(text));
}

}  // namespace quillon
