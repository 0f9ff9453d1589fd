// SPDX-License-Identifier: GPL-3.0-or-later
// For the sweep's tests: a CSV file's rows as maps from column name to field.
#ifndef QUILLON_TESTS_SUPPORT_SWEEP_CSV_ROWS_H_
#define QUILLON_TESTS_SUPPORT_SWEEP_CSV_ROWS_H_

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/sweep/files/csv.h"

namespace quillon::sweep::testing {

using Row = std::map<std::string, std::string>;

// The rows below the header line of `text`; a line that does not parse, or
// whose fields are not as many as the header's, fails the test.
inline std::vector<Row> csv_rows(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> header;
  std::vector<std::string> fields;
  std::vector<Row> rows;
  if (!std::getline(lines, line)) return rows;
  EXPECT_TRUE(parse_csv_line(line, &header)) << line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(parse_csv_line(line, &fields)) << line;
    EXPECT_EQ(fields.size(), header.size()) << line;
    Row row;
    for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c) row[header[c]] = fields[c];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace quillon::sweep::testing

#endif  // QUILLON_TESTS_SUPPORT_SWEEP_CSV_ROWS_H_
