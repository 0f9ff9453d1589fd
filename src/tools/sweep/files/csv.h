// SPDX-License-Identifier: GPL-3.0-or-later
// Comma-separated values as the sweep writes and reads them (RFC 4180 quoting):
// a field with a comma, a double quote or a line break is enclosed in double
// quotes, with each double quote inside doubled.
#ifndef QUILLON_TOOLS_SWEEP_FILES_CSV_H_
#define QUILLON_TOOLS_SWEEP_FILES_CSV_H_

#include <string>
#include <vector>

namespace quillon::sweep {

// The field as it stands in a CSV line, quoted when it must be.
std::string csv_field(const std::string& text);

// Joins the fields into one line, without the line break.
std::string csv_line(const std::vector<std::string>& fields);

// Splits one line (without its line break) into fields. Returns false when a
// quoted field is not closed or a closing quote is followed by other text.
bool parse_csv_line(const std::string& line, std::vector<std::string>* fields);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FILES_CSV_H_
