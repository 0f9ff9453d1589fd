// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/text_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace quillon {

namespace {

// Writes a piece of text to `stream`. Every stream the system writes text to
// is written from one thread only, so glibc's unlocked write does, and costs
// a fifth less for a line than the locked one.
void write_text(const char* text, std::size_t length, std::FILE* stream) {
#if defined(__GLIBC__)
  fwrite_unlocked(text, 1, length, stream);
#else
  std::fwrite(text, 1, length, stream);
#endif
}

double canonical(double value) {
  // The sign of a NaN depends on the machine that computed it; print one form.
  return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

template <typename Out>
void append_padded(Out* out, std::string_view text, std::size_t width) {
  if (text.size() < width) out->append(width - text.size(), ' ');
  out->append(text);
}

}  // namespace

namespace {

// The discarding stream that is open, if any: a run has one at most (its
// log report when nobody keeps it). A second one open at the same time
// discards all the same, only its text is formatted first.
std::FILE* open_discarding = nullptr;

}  // namespace

std::FILE* open_discarding_stream() {
  cookie_io_functions_t functions{};
  functions.write = [](void*, const char*, std::size_t size_bytes) { return static_cast<ssize_t>(size_bytes); };
  // The cookie says whether this stream is the one known as discarding, so
  // that closing it forgets it: a stream opened later may get its address.
  functions.close = [](void* known) {
    if (known != nullptr) open_discarding = nullptr;
    return 0;
  };
  static int known_marker;
  void* const cookie = open_discarding == nullptr ? &known_marker : nullptr;
  std::FILE* stream = fopencookie(cookie, "w", functions);
  if (stream != nullptr && cookie != nullptr) open_discarding = stream;
  return stream;
}

bool is_discarding(std::FILE* stream) { return stream != nullptr && stream == open_discarding; }

std::string format_fixed(double value) {
  char buffer[400];  // "%f" of the largest double has 309 digits before the point
  std::snprintf(buffer, sizeof buffer, "%f", canonical(value));
  return buffer;
}

std::string format_exponent(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%e", canonical(value));
  std::string text = buffer;
  // The C library writes at least two exponent digits; the reports use three.
  const std::size_t e = text.find('e');
  if (e != std::string::npos && e + 2 < text.size()) {
    const std::size_t digits = text.size() - (e + 2);
    if (digits < 3) text.insert(e + 2, 3 - digits, '0');
  }
  return text;
}

std::string format_text(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  append_formatted(&out, format, args);
  return out;
}

void StreamWriter::append(std::string_view text) {
  if (used_ + text.size() > sizeof block_) {
    flush();
    if (text.size() > sizeof block_) {
      write_text(text.data(), text.size(), stream_);
      return;
    }
  }
  std::memcpy(block_ + used_, text.data(), text.size());
  used_ += text.size();
}

void StreamWriter::append(std::size_t count, char c) {
  while (count > 0) {
    if (used_ == sizeof block_) flush();
    const std::size_t piece = std::min(count, sizeof block_ - used_);
    std::memset(block_ + used_, c, piece);
    used_ += piece;
    count -= piece;
  }
}

void StreamWriter::flush() {
  if (used_ > 0) write_text(block_, used_, stream_);
  used_ = 0;
}

namespace {

// Whether a conversion prints a value of this kind; any other pairing prints "?".
bool conversion_takes(char conversion, FormatArg::Kind kind) {
  switch (conversion) {
    case 'd':
      return kind == FormatArg::Kind::kInteger;
    case 's':
    case 'c':
      return kind == FormatArg::Kind::kText || kind == FormatArg::Kind::kCharacter;
    case 'f':
    case 'e':
      return kind == FormatArg::Kind::kReal;
    default:
      return false;
  }
}

template <typename Out>
void append_conversion(Out* out, char conversion, const FormatArg& arg, std::size_t width) {
  if (!conversion_takes(conversion, arg.kind())) {
    out->push_back('?');
    return;
  }
  switch (conversion) {
    case 'd': {
      char buffer[32];
      const std::to_chars_result printed =
          std::to_chars(buffer, buffer + sizeof buffer, arg.integer());
      append_padded(out, std::string_view(buffer, static_cast<std::size_t>(printed.ptr - buffer)),
                    width);
      return;
    }
    case 'f':
      append_padded(out, format_fixed(arg.real()), width);
      return;
    case 'e':
      append_padded(out, format_exponent(arg.real()), width);
      return;
    default:
      append_padded(out, arg.text(), width);
      return;
  }
}

}  // namespace

template <typename Out>
void append_formatted(Out* out_text, std::string_view format, std::initializer_list<FormatArg> args) {
  Out& out = *out_text;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      // The literal text up to the next conversion, in one piece.
      const std::size_t end = std::min(format.find('%', i + 1), format.size());
      out.append(format.substr(i, end - i));
      i = end - 1;
      continue;
    }
    std::size_t width = 0;
    std::size_t j = i + 1;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      width = width * 10 + static_cast<std::size_t>(format[j] - '0');
      ++j;
    }
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char conversion = format[j];
    i = j;
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    if (next == args.end()) {
      out.push_back('?');
      continue;
    }
    append_conversion(&out, conversion, *next++, width);
  }
}

template <typename Out>
void append_parsed(Out* out, const ParsedFormat& format, std::initializer_list<FormatArg> args) {
  auto next = args.begin();
  for (const ParsedFormat::Piece& piece : format) {
    if (piece.conversion == '\0') {
      out->append(format.text().substr(piece.begin, piece.length));
    } else if (next == args.end()) {
      out->push_back('?');
    } else if (const FormatArg& arg = *next++;
               piece.conversion == 's' && piece.width == 0 && arg.kind() == FormatArg::Kind::kText) {
      out->append(arg.text());  // the module name that begins every line
    } else {
      append_conversion(out, piece.conversion, arg, piece.width);
    }
  }
}

template void append_parsed(std::string*, const ParsedFormat&, std::initializer_list<FormatArg>);
template void append_parsed(StreamWriter*, const ParsedFormat&, std::initializer_list<FormatArg>);
template void append_formatted(std::string*, std::string_view, std::initializer_list<FormatArg>);
template void append_formatted(StreamWriter*, std::string_view, std::initializer_list<FormatArg>);

}  // namespace quillon
