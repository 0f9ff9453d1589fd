// SPDX-License-Identifier: GPL-3.0-or-later
// Integer arithmetic the companion programs share.
#ifndef QUILLON_TOOLS_COMMON_INTEGER_MATH_H_
#define QUILLON_TOOLS_COMMON_INTEGER_MATH_H_

#include <cstdint>

namespace quillon::tools {

// The quotient rounded towards minus infinity, as a time before the first
// record needs it (C++ division rounds towards zero).
// REQUIRES: denominator > 0.
inline std::int64_t floor_divide(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --quotient;
  return quotient;
}

}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_COMMON_INTEGER_MATH_H_
