// SPDX-License-Identifier: GPL-3.0-or-later
// Closed forms and counting helpers for the channel's statistical tests.
#ifndef QUILLON_TOOLS_CHANNEL_CHANNEL_STATISTICS_H_
#define QUILLON_TOOLS_CHANNEL_CHANNEL_STATISTICS_H_

#include <cstdint>

namespace quillon::channel {

// Q(x), the standard normal tail.
double q_function(double x);
// Bit error rate of BPSK on Rayleigh fading with L equal-power branches and
// maximum ratio combining, at mean Eb/N0 `snr` per bit (linear, all branches together).
double rayleigh_mrc_ber(double snr, int branches);
// The tolerance on a count of `events` in `trials` at probability p: `sigmas`
// standard deviations of the binomial, in units of rate.
double rate_tolerance(double p, double trials, double sigmas);

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_CHANNEL_STATISTICS_H_
