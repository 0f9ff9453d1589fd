// SPDX-License-Identifier: GPL-3.0-or-later
// printf-style formatting of the system's text outputs, type-safe and the same
// on every platform.
//
// Conversions: "%d" and "%Nd" (integers of any width, right-aligned in N
// columns, wider values take more), "%s", "%c", "%f" (six decimals) and "%e"
// (one digit, six decimals and an exponent of exactly three digits, as in
// 1.234560e-003). A not-a-number value prints as "nan" whatever its sign bit,
// so that 0/0 rates read the same on every machine. "%%" prints '%'.
#ifndef QUILLON_COMMON_TEXT_FORMAT_H_
#define QUILLON_COMMON_TEXT_FORMAT_H_

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class FormatArg {
 public:
  enum class Kind { kInteger, kReal, kText, kCharacter };

  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  FormatArg(T value) : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(value)) {}
  FormatArg(double value) : kind_(Kind::kReal), real_(value) {}
  FormatArg(const char* value) : kind_(Kind::kText), text_(value) {}
  FormatArg(std::string_view value) : kind_(Kind::kText), text_(value) {}
  FormatArg(const std::string& value) : kind_(Kind::kText), text_(value) {}
  FormatArg(char value) : kind_(Kind::kCharacter), character_(value), has_character_(true) {}
  // An absent character prints as nothing.
  FormatArg(const std::optional<char>& value)
      : kind_(Kind::kCharacter), character_(value.value_or('\0')), has_character_(value.has_value()) {}

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  // The text of a text or character argument.
  std::string_view text() const {
    return kind_ == Kind::kCharacter ? std::string_view(&character_, has_character_ ? 1 : 0) : text_;
  }

 private:
  Kind kind_;
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  std::string_view text_;
  char character_ = '\0';
  bool has_character_ = false;
};

// Collects formatted text in a block on the stack and writes it to a stream
// in pieces, so that printing a line costs no allocation and needs no buffer
// that outlives the call.
class StreamWriter {
 public:
  explicit StreamWriter(std::FILE* stream) : stream_(stream) {}
  ~StreamWriter() { flush(); }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  void append(std::string_view text);
  void append(std::size_t count, char c);
  void push_back(char c) { append(1, c); }
  void flush();

 private:
  std::FILE* stream_;
  char block_[1024];
  std::size_t used_ = 0;
};

// Formats `format` with `args` in order. A conversion without an argument, or
// with an argument of another kind, is a programming error and prints "?".
std::string format_text(std::string_view format, std::initializer_list<FormatArg> args);
// As format_text, appending to *out (a std::string or a StreamWriter).
template <typename Out>
void append_formatted(Out* out, std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string format(std::string_view format_string, const Args&... args) {
  return format_text(format_string, {FormatArg(args)...});
}

// A stream that takes every byte and keeps none, as one on the null device
// would, without opening a file; nullptr when none can be had. Text that
// print_to writes to it is not even formatted, while it is open.
std::FILE* open_discarding_stream();
// True for a stream of open_discarding_stream that is still open.
bool is_discarding(std::FILE* stream);

// Writes the formatted text to `stream`.
template <typename... Args>
void print_to(std::FILE* stream, std::string_view format_string, const Args&... args) {
  if (is_discarding(stream)) return;
  StreamWriter writer(stream);
  append_formatted(&writer, format_string, {FormatArg(args)...});
}

// A format whose literal pieces and conversions are found when the program
// is compiled, for the lines printed once per frame: formatting one then
// costs only the copies of its pieces and the conversions of its values.
// Prints exactly what append_formatted prints for the same text.
class ParsedFormat {
 public:
  struct Piece {
    std::uint16_t begin = 0;   // a literal piece: its place in the text
    std::uint16_t length = 0;
    char conversion = '\0';    // '\0' for a literal piece
    std::uint16_t width = 0;
  };
  static constexpr std::size_t kMaxPieces = 16;

  // A format that does not fit (over kMaxPieces pieces, over 64 KiB, a
  // width over 65535) does not compile.
  consteval ParsedFormat(const char* text) : ParsedFormat(std::string_view(text)) {}
  consteval ParsedFormat(std::string_view text) : text_(text) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t percent = std::min(text.find('%', i), text.size());
      if (percent > i) add_literal(i, percent - i);
      if (percent == text.size()) break;
      std::size_t j = percent + 1;
      std::size_t width = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') width = width * 10 + static_cast<std::size_t>(text[j++] - '0');
      if (j >= text.size()) {  // a '%' without a conversion prints as it stands
        add_literal(percent, text.size() - percent);
        break;
      }
      if (text[j] == '%') {
        add_literal(j, 1);
      } else {
        if (width > 0xFFFF) throw "width too large";
        add(Piece{0, 0, text[j], static_cast<std::uint16_t>(width)});
      }
      i = j + 1;
    }
  }

  std::string_view text() const { return text_; }
  const Piece* begin() const { return pieces_; }
  const Piece* end() const { return pieces_ + count_; }

 private:
  consteval void add_literal(std::size_t begin, std::size_t length) {
    if (begin + length > 0xFFFF) throw "format too long";
    add(Piece{static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(length), '\0', 0});
  }
  consteval void add(Piece piece) {
    if (count_ == kMaxPieces) throw "format has too many pieces";
    pieces_[count_++] = piece;
  }

  std::string_view text_;
  Piece pieces_[kMaxPieces] = {};
  std::size_t count_ = 0;
};

// As append_formatted, with a format parsed when compiled.
template <typename Out>
void append_parsed(Out* out, const ParsedFormat& format, std::initializer_list<FormatArg> args);

// Writes the text of a parsed format to `stream`.
template <typename... Args>
void print_parsed_to(std::FILE* stream, const ParsedFormat& format, const Args&... args) {
  if (is_discarding(stream)) return;
  StreamWriter writer(stream);
  append_parsed(&writer, format, {FormatArg(args)...});
}

// A block of text written as a raw string literal that opens on a line of its
// own, so that its lines stand in the source as they print: the text without
// that first line break.
constexpr std::string_view text_block(std::string_view raw) {
  return raw.starts_with('\n') ? raw.substr(1) : raw;
}

// "%e" with a three-digit exponent.
std::string format_exponent(double value);
// "%f".
std::string format_fixed(double value);

}  // namespace quillon

#endif  // QUILLON_COMMON_TEXT_FORMAT_H_
