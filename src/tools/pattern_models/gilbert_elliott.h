// SPDX-License-Identifier: GPL-3.0-or-later
// The Gilbert-Elliott channel: a two-state Markov chain that moves once per
// channel bit. In the good state G a bit is correct with probability k, in the
// bad state B with probability h; after each bit the chain moves G -> B with
// probability p and B -> G with probability r. A bad-state sojourn therefore
// lasts 1/r bits on average and a good one 1/p; the chain is in B for the
// stationary share pi_B = p / (p + r) of the bits, and the bit error rate is
// pi_B (1 - h) + (1 - pi_B) (1 - k).
#ifndef QUILLON_TOOLS_PATTERN_MODELS_GILBERT_ELLIOTT_H_
#define QUILLON_TOOLS_PATTERN_MODELS_GILBERT_ELLIOTT_H_

#include <string>

namespace quillon::pattern_models {

struct GilbertElliott {
  double p = 0.0;  // good -> bad, per bit
  double r = 1.0;  // bad -> good, per bit
  double h = 0.5;  // probability of a correct bit in the bad state
  double k = 1.0;  // probability of a correct bit in the good state

  // pi_B; a chain that never moves (p = r = 0) stays in the good state.
  double bad_share() const;
  double bit_error_rate() const;
};

// Independent bit errors with probability `ber`: a chain that never leaves G.
GilbertElliott uniform_channel(double ber);

// Empty when every raw parameter lies in [0, 1], else a one-line reason.
std::string check_raw(const GilbertElliott& model);

// The chain with mean bit error rate `ber`, mean bad sojourn `mean_burst_bits`
// and the given error rates inside the states: r = 1 / B, pi_B from
// ber = pi_B bad_ber + (1 - pi_B) good_ber, then p = r pi_B / (1 - pi_B).
// Returns false with a one-line reason in *error when no chain meets them.
bool derive_from_friendly(double ber, double mean_burst_bits, double bad_ber, double good_ber,
                          GilbertElliott* model, std::string* error);

}  // namespace quillon::pattern_models

#endif  // QUILLON_TOOLS_PATTERN_MODELS_GILBERT_ELLIOTT_H_
