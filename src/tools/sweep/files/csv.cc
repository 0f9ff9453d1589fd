// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/files/csv.h"

namespace quillon::sweep {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // The extra quote goes in before the character itself, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_field(fields[i]);
  }
  return line;
}

bool parse_csv_line(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  std::string field;
  std::size_t i = 0;
  while (true) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (true) {
        if (i >= line.size()) return false;  // unclosed quote
        if (line[i] == '"') {
          // Two quotes in a row stand for one and the field goes on; a lone one closes it.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      if (i < line.size() && line[i] != ',') return false;
    } else {
      while (i < line.size() && line[i] != ',') field += line[i++];
    }
    fields->push_back(field);
    // Tested before the comma is skipped, so a trailing comma still yields a last empty field:
    // "a," gives "a" and "", and an empty line gives one empty field.
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

}  // namespace quillon::sweep
