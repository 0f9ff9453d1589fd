#include "common/parameter_scanner.h"

#include <cstdint>

namespace quillon {

namespace {

bool is_scan_whitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skip_whitespace(std::FILE* file) {
  int c;
  while ((c = std::getc(file)) != EOF && is_scan_whitespace(c)) {
  }
  if (c != EOF) std::ungetc(c, file);
}

// Accumulates decimal digits with saturation at the 32-bit limits.
class SaturatingDecimal {
 public:
  explicit SaturatingDecimal(bool negative) : negative_(negative) {}
  void add_digit(int digit) {
    // The magnitude is capped just above INT32_MAX + 1, which is enough to
    // saturate either way and keeps the arithmetic far from overflow.
    constexpr std::int64_t kCap = std::int64_t{INT32_MAX} + 2;
    magnitude_ = magnitude_ * 10 + digit;
    if (magnitude_ > kCap) magnitude_ = kCap;
  }
  std::int32_t value() const {
    if (negative_) {
      return magnitude_ > std::int64_t{INT32_MAX} + 1
                 ? INT32_MIN
                 : static_cast<std::int32_t>(-magnitude_);
    }
    return magnitude_ > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(magnitude_);
  }

 private:
  bool negative_;
  std::int64_t magnitude_ = 0;
};

// Where a conversion stores its value; at most one member is set.
struct Target {
  std::int32_t* int_value = nullptr;
  std::string* word_value = nullptr;
  std::optional<char>* char_value = nullptr;
};

// Applies the conversion at the current position. Returns false when it did
// not match, which stops the read.
bool convert(std::FILE* file, char conversion, const Target& target) {
  switch (conversion) {
    case 'd': {
      skip_whitespace(file);
      int c = std::getc(file);
      bool negative = false;
      if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(file);
      }
      SaturatingDecimal number(negative);
      bool any_digit = false;
      while (c >= '0' && c <= '9') {
        number.add_digit(c - '0');
        any_digit = true;
        c = std::getc(file);
      }
      if (c != EOF) std::ungetc(c, file);
      if (!any_digit) return false;
      if (target.int_value != nullptr) *target.int_value = number.value();
      return true;
    }
    case 's': {
      skip_whitespace(file);
      std::string word;
      int c;
      while ((c = std::getc(file)) != EOF && !is_scan_whitespace(c)) {
        word.push_back(static_cast<char>(c));
      }
      if (c != EOF) std::ungetc(c, file);
      if (word.empty()) return false;
      if (target.word_value != nullptr) *target.word_value = std::move(word);
      return true;
    }
    case 'c': {
      const int c = std::getc(file);
      if (c == EOF) return false;
      if (target.char_value != nullptr) *target.char_value = static_cast<char>(c);
      return true;
    }
    default:
      return false;  // not a conversion of the parameter file's formats
  }
}

void scan(std::FILE* file, const char* format, const Target& target) {
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f == ' ' || *f == '\n') {
      skip_whitespace(file);
      continue;
    }
    if (*f == '%' && f[1] != '\0' && f[1] != '%') {
      ++f;
      if (!convert(file, *f, target)) return;
      continue;
    }
    if (*f == '%') ++f;  // "%%" stands for one '%'
    const int c = std::getc(file);
    if (c == EOF) return;
    if (c != static_cast<unsigned char>(*f)) {
      std::ungetc(c, file);
      return;
    }
  }
}

}  // namespace

void read_parameter_line(std::FILE* file, const char* format) {
  scan(file, format, Target{});
}

void read_parameter_line(std::FILE* file, const char* format, std::int32_t* value) {
  scan(file, format, Target{value, nullptr, nullptr});
}

void read_parameter_line(std::FILE* file, const char* format, std::string* value) {
  scan(file, format, Target{nullptr, value, nullptr});
}

void read_parameter_line(std::FILE* file, const char* format, std::optional<char>* value) {
  scan(file, format, Target{nullptr, nullptr, value});
}

std::int32_t parse_leading_int32(const char* text) {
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

}  // namespace quillon
