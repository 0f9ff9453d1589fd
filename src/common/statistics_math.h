// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the statistics blocks: their rule line and heading, and
// rates as two counts divided in double precision.
#ifndef QUILLON_COMMON_STATISTICS_MATH_H_
#define QUILLON_COMMON_STATISTICS_MATH_H_

#include <cstdio>
#include <type_traits>

#include "common/text_format.h"

namespace quillon {

// The rule of 76 dashes that opens every statistics block.
inline constexpr char kStatisticsRule[] =
    "----------------------------------------------------------------------------\n";

// Writes the rule and the "<module>: Statistics:" heading of a module's block.
inline void print_statistics_heading(std::FILE* statistics, const char* module_name) {
  print_to(statistics, kStatisticsRule);
  print_to(statistics, "%s: Statistics:\n\n", module_name);
}

// numerator / denominator as doubles, with no guard: 0/0 is not a number and
// prints as "nan"; x/0 is infinite.
template <typename N, typename D>
  requires std::is_arithmetic_v<N> && std::is_arithmetic_v<D>
double ratio(N numerator, D denominator) {
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace quillon

#endif  // QUILLON_COMMON_STATISTICS_MATH_H_
