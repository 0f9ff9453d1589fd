// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/json_output.h"

#include <gtest/gtest.h>

namespace quillon::tools {
namespace {

// Compares the exact text of both serialisers with literals, and checks that the compact line
// parses again.
TEST(JsonOutputTest, KeepsMemberOrderOnOneLine) {
  Json object;
  // Added against alphabetical order: a sorting object type, such as plain nlohmann::json, would
  // put alpha first.
  object["zeta"] = 1;
  object["alpha"] = 0.25;
  object["list"] = Json::array({true, nullptr});
  EXPECT_EQ(json_line(object), "{\"zeta\":1,\"alpha\":0.25,\"list\":[true,null]}\n");
}

TEST(JsonOutputTest, ReplacesBytesThatAreNotUtf8) {
  const struct {
    const char* name;
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", "a.pat", "\"a.pat\""},
      {"control and quote", "a\"\n\\", "\"a\\\"\\n\\\\\""},
      {"valid UTF-8 kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"lone high byte", "caf\xe9.pat", "\"caf\xef\xbf\xbd.pat\""},
      {"truncated sequence at the end", "x\xc3", "\"x\xef\xbf\xbd\""},
  };
  // In UTF-8, 0xE9 opens a three-byte sequence that '.' cannot continue, so that byte alone is
  // replaced.
  for (const auto& c : cases) {
    const std::string line = json_line(Json(c.text));
    EXPECT_EQ(line, std::string(c.json) + "\n") << c.name;
    EXPECT_TRUE(Json::accept(line)) << c.name;
    // Wrapped in an array because a bare string has nothing to indent.
    const std::string document = json_document(Json::array({c.text}));
    EXPECT_EQ(document, "[\n  " + std::string(c.json) + "\n]\n") << c.name;
  }
}

}  // namespace
}  // namespace quillon::tools
