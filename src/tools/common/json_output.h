// SPDX-License-Identifier: GPL-3.0-or-later
// JSON output of the companion programs, through nlohmann-json: one object on
// one line or a whole indented document, its members in the order they were
// added.
//
// Text that is not valid UTF-8 (a file name holds whatever bytes the file
// system allows) has each invalid byte replaced by U+FFFD, the replacement
// character, so that the output is always valid JSON; the other characters of
// the name are kept.
#ifndef QUILLON_TOOLS_COMMON_JSON_OUTPUT_H_
#define QUILLON_TOOLS_COMMON_JSON_OUTPUT_H_

#include <nlohmann/json.hpp>

#include <string>

namespace quillon::tools {

using Json = nlohmann::ordered_json;

// `value` as compact JSON followed by a newline.
std::string json_line(const Json& value);
// `value` as JSON indented by two spaces a level, followed by a newline: a
// file of its own, for people to read.
std::string json_document(const Json& value);

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_JSON_OUTPUT_H_
