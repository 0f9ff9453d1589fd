// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/channel_statistics.h"

#include <cmath>

namespace quillon::channel {

// Gives the expected error rates and the statistical slack that simulated counts are compared
// with.
double q_function(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

double rayleigh_mrc_ber(double snr, int branches) {
  const double g = snr / branches;  // per branch
  const double mu = std::sqrt(g / (1.0 + g));
  double sum = 0.0, binomial = 1.0;  // C(L-1+k, k)
  for (int k = 0; k < branches; ++k) {
    // Turns C(L-2+k, k-1) into C(L-1+k, k) without factorials; with two branches, k = 1 gives 1 *
    // 2 / 1 = 2.
    if (k > 0) binomial = binomial * (branches - 1 + k) / k;
    sum += binomial * std::pow((1.0 + mu) / 2.0, k);
  }
  return std::pow((1.0 - mu) / 2.0, branches) * sum;
}

double rate_tolerance(double p, double trials, double sigmas) {
  return sigmas * std::sqrt(p * (1.0 - p) / trials);
}

}  // namespace quillon::channel
