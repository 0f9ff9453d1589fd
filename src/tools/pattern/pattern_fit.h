// SPDX-License-Identifier: GPL-3.0-or-later
// Estimates Gilbert-Elliott parameters from a pattern by the method of
// moments on the bit autocovariance.
//
// For the chain, with e_B = 1 - h and e_G = 1 - k, the error indicator x_t has
// mean m = pi_B e_B + (1 - pi_B) e_G and, for every lag d >= 1, autocovariance
// C(d) = pi_B (1 - pi_B) (e_B - e_G)^2 lambda^d with lambda = 1 - p - r.
// The fit measures m and C(d) over the cyclic pattern at lags growing by a
// quarter, from 1 bit until C(d) has fallen to a fiftieth of C(1) or into the
// noise, takes lambda and A from a weighted least-squares line through
// ln C(d), and, with e_G assumed (0 unless given), solves for e_B and pi_B;
// then p = pi_B (1 - lambda) and r = (1 - pi_B) (1 - lambda). With few bursts
// in the pattern the estimates are uncertain: their relative error is about
// 1 / sqrt(bursts).
#ifndef QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_
#define QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pattern_models/gilbert_elliott.h"

namespace quillon::pattern {

struct FitResult {
  // False when the errors show no significant correlation between neighbouring
  // bits: the pattern is best described by independent errors at `ber`.
  bool bursty = false;
  pattern_models::GilbertElliott model;
  double ber = 0.0;          // measured bit error rate
  double lag1_covariance = 0.0;
  std::uint64_t far_lag_bits = 0;  // the longest lag used for lambda
  std::string note;          // why the fit fell back or clamped, or empty
  // Error bursts in the pattern, split at gaps of burst_gap_bits correct bits
  // (about the fitted correlation length, at least 8): about the number of
  // bad-state sojourns, which bounds how far the estimates can be trusted.
  std::uint64_t bursts = 0;
  std::uint64_t burst_gap_bits = 0;
};

// `pattern` holds channel bits msb-first. REQUIRES: length > 0 and
// 0 <= good_ber <= 1.
FitResult fit_gilbert_elliott(const unsigned char* pattern, std::size_t length, double good_ber);
// The estimates alone, without the count of bursts.
FitResult fit_moments(const unsigned char* pattern, std::size_t length, double good_ber);

// The fraction of bit pairs d apart that are both in error, over the cyclic
// pattern (msb-first). REQUIRES: 0 < lag_bits < 8 * length.
double coincidence_rate(const unsigned char* pattern, std::size_t length, std::uint64_t lag_bits);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_PATTERN_FIT_H_
