// Rates of the statistics blocks: two counts divided in double precision.
#ifndef QUILLON_COMMON_STATISTICS_MATH_H_
#define QUILLON_COMMON_STATISTICS_MATH_H_

#include <type_traits>

namespace quillon {

// numerator / denominator as doubles, with no guard: 0/0 is not a number and
// prints as "nan"; x/0 is infinite.
template <typename N, typename D>
  requires std::is_arithmetic_v<N> && std::is_arithmetic_v<D>
double ratio(N numerator, D denominator) {
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace quillon

#endif  // QUILLON_COMMON_STATISTICS_MATH_H_
