// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/common/json_output.h"

namespace quillon::tools {

// The replace handler matters: dump's default, strict, throws on invalid UTF-8. Passing false for
// ensure_ascii leaves valid non-ASCII text unescaped.
std::string json_line(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string json_document(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace quillon::tools
