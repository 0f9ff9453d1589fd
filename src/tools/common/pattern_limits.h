// SPDX-License-Identifier: GPL-3.0-or-later
// The longest bit-error pattern the companion programs make or plan runs on.
#ifndef QUILLON_TOOLS_COMMON_PATTERN_LIMITS_H_
#define QUILLON_TOOLS_COMMON_PATTERN_LIMITS_H_

#include <cstdint>

namespace quillon::tools {

// The simulator keeps a start position in the pattern in a signed 32-bit integer.
inline constexpr std::int64_t kLongestPatternBytes = 2147483647;

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_PATTERN_LIMITS_H_
