// Estimates Gilbert-Elliott parameters from a pattern by the method of
// moments on the bit autocovariance.
//
// For the chain, with e_B = 1 - h and e_G = 1 - k, the error indicator x_t has
// mean m = pi_B e_B + (1 - pi_B) e_G and, for every lag d >= 1, autocovariance
// C(d) = pi_B (1 - pi_B) (e_B - e_G)^2 lambda^d with lambda = 1 - p - r.
// The fit measures m and C(d) over the cyclic pattern, takes lambda from the
// decay between lag 1 and a lag near the correlation length 1 / (1 - lambda),
// and, with e_G assumed (0 unless given), solves for e_B and pi_B; then
// p = pi_B (1 - lambda) and r = (1 - pi_B) (1 - lambda).
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pattern/gilbert_elliott.h"

namespace quillon::tools::pattern {

struct FitResult {
  // False when the errors show no significant correlation between neighbouring
  // bits: the pattern is best described by independent errors at `ber`.
  bool bursty = false;
  GilbertElliott model;
  double ber = 0.0;          // measured bit error rate
  double lag1_covariance = 0.0;
  std::uint64_t far_lag_bits = 0;  // the second lag used for lambda
  std::string note;          // why the fit fell back or clamped, or empty
};

// `pattern` holds channel bits msb-first. REQUIRES: length > 0 and
// 0 <= good_ber <= 1.
FitResult fit_gilbert_elliott(const unsigned char* pattern, std::size_t length, double good_ber);

// The fraction of bit pairs d apart that are both in error, over the cyclic
// pattern (msb-first). REQUIRES: 0 < lag_bits < 8 * length.
double coincidence_rate(const unsigned char* pattern, std::size_t length, std::uint64_t lag_bits);

}  // namespace quillon::tools::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_
