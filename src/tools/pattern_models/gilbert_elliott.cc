// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern_models/gilbert_elliott.h"

#include <cmath>
#include <cstdio>

namespace quillon::pattern_models {

namespace {

// Computes the average rates that follow from a two-state channel's four probabilities and, in the
// other direction, derives those probabilities from a wanted error rate and burst length. Bad
// input is answered with text naming the command-line option, not with an exception. The checks in
// derive_from_friendly run in an order that keeps its later divisions away from zero denominators,
// and *model is written only on success.
bool is_probability(double value) { return value >= 0.0 && value <= 1.0; }  // false for NaN

// Six significant digits keep small rates readable: 0.00001 prints as 1e-05.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

double GilbertElliott::bad_share() const {
  // Avoids 0 / 0 when both probabilities are zero. With r = 0 and p > 0 the share is 1.
  if (p + r <= 0.0) return 0.0;
  return p / (p + r);
}

double GilbertElliott::bit_error_rate() const {
  const double bad = bad_share();
  return bad * (1.0 - h) + (1.0 - bad) * (1.0 - k);
}

GilbertElliott uniform_channel(double ber) {
  GilbertElliott model;
  model.p = 0.0;
  model.r = 1.0;
  model.h = 1.0 - ber;
  // With h equal to k the error rate is the same in either state.
  model.k = 1.0 - ber;
  return model;
}

std::string check_raw(const GilbertElliott& model) {
  const struct {
    const char* name;
    double value;
  } fields[] = {{"--p", model.p}, {"--r", model.r}, {"--h", model.h}, {"--k", model.k}};
  for (const auto& field : fields) {
    if (!is_probability(field.value)) {
      return std::string(field.name) + " must be a probability between 0 and 1, not " +
             number(field.value);
    }
  }
  return "";
}

bool derive_from_friendly(double ber, double mean_burst_bits, double bad_ber,
                          double good_ber, GilbertElliott* model, std::string* error) {
  const struct {
    const char* name;
    double value;
  } rates[] = {{"--ber", ber}, {"--bad-ber", bad_ber}, {"--good-ber", good_ber}};
  for (const auto& rate : rates) {
    if (!is_probability(rate.value)) {
      *error = std::string(rate.name) + " must be between 0 and 1, not " + number(rate.value);
      return false;
    }
  }
  // The negated comparison also refuses NaN. Infinity passes it, so it needs its own test; it
  // would make r zero.
  if (!(mean_burst_bits >= 1.0) || !std::isfinite(mean_burst_bits)) {
    *error = "--mean-burst must be a finite number of at least 1 bit (a bad-state sojourn "
             "lasts at least one bit), not " + number(mean_burst_bits);
    return false;
  }
  if (!(bad_ber > good_ber)) {
    *error = "--bad-ber " + number(bad_ber) + " must be above --good-ber " + number(good_ber) +
             ", or the two states do not differ (use --model uniform)";
    return false;
  }
  if (ber < good_ber) {
    *error = "--ber " + number(ber) + " is below --good-ber " + number(good_ber) +
             ": even a channel that never leaves the good state has more errors";
    return false;
  }
  // Together with the checks above this leaves good_ber <= ber < bad_ber, so the share computed
  // below lies in [0, 1) and 1 - bad cannot be zero.
  if (ber >= bad_ber) {
    *error = "--ber " + number(ber) + " is not below --bad-ber " + number(bad_ber) +
             ": only a channel that never leaves the bad state reaches it, and bursts of " +
             number(mean_burst_bits) + " bits do leave it";
    return false;
  }
  const double bad = (ber - good_ber) / (bad_ber - good_ber);
  const double r = 1.0 / mean_burst_bits;
  // In the steady state as many moves enter B as leave it: p (1 - bad) = r bad. For ber 0.25,
  // bad_ber 0.5, good_ber 0 and bursts of 1 bit, bad is 0.5 and p is exactly 1.
  double p = r * bad / (1.0 - bad);
  // Rounding may push an exact limit case a hair above 1.
  if (p > 1.0 && p <= 1.0 + 1e-12) p = 1.0;
  // p <= 1 is the same as bad <= B / (B + 1) for mean burst B. With B = 1 and a share of 0.8, p
  // would be 4.
  if (p > 1.0) {
    *error = "--ber " + number(ber) + " needs the bad state for a share " + number(bad) +
             " of the bits, but bursts of " + number(mean_burst_bits) +
             " bits allow at most " + number(mean_burst_bits / (mean_burst_bits + 1.0)) +
             " (good spells would be shorter than one bit): raise --mean-burst or lower --ber";
    return false;
  }
  model->p = p;
  model->r = r;
  model->h = 1.0 - bad_ber;
  model->k = 1.0 - good_ber;
  return true;
}

}  // namespace quillon::pattern_models
