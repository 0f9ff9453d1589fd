// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/pattern_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "quillon/pattern.h"
#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {

namespace {

std::uint64_t load_msb_first(const unsigned char* bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// The pattern's channel bits as 64-bit words (bit 63 first), followed by
// enough of its own start that the word `lag` bits ahead of any word can be
// assembled without wrapping: the pattern is cyclic.
struct CyclicWords {
  std::vector<std::uint64_t> words;
  std::size_t length_bytes = 0;
};

CyclicWords extend_cyclically(const unsigned char* pattern, std::size_t length,
                              std::uint64_t longest_lag_bits) {
  const std::size_t extended = length + static_cast<std::size_t>(longest_lag_bits / 8) + 24;
  std::vector<unsigned char> bytes(extended + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern[i % length];
  CyclicWords cyclic;
  cyclic.length_bytes = length;
  cyclic.words.resize(extended / 8);
  for (std::size_t w = 0; w < cyclic.words.size(); ++w) cyclic.words[w] = load_msb_first(&bytes[8 * w]);
  return cyclic;
}

// REQUIRES: `cyclic` comes from extend_cyclically with at least `lag_bits`.
double coincidence_rate_in(const CyclicWords& cyclic, std::size_t length, std::uint64_t lag_bits) {
  const std::size_t lag_words = static_cast<std::size_t>(lag_bits / 64);
  const unsigned shift = static_cast<unsigned>(lag_bits % 64);
  const std::uint64_t* words = cyclic.words.data();
  const std::size_t whole_words = length / 8;
  std::uint64_t both = 0;
  for (std::size_t w = 0; w < whole_words; ++w) {
    const std::size_t j = w + lag_words;
    const std::uint64_t there = shift == 0 ? words[j] : (words[j] << shift) | (words[j + 1] >> (64 - shift));
    both += static_cast<std::uint64_t>(std::popcount(words[w] & there));
  }
  if (length % 8 != 0) {  // the last, partial word: only its first length % 8 bytes are pattern
    const std::size_t w = whole_words, j = w + lag_words;
    const std::uint64_t here = words[w] & (~std::uint64_t{0} << (64 - 8 * (length % 8)));
    const std::uint64_t there = shift == 0 ? words[j] : (words[j] << shift) | (words[j + 1] >> (64 - shift));
    both += static_cast<std::uint64_t>(std::popcount(here & there));
  }
  return static_cast<double>(both) / (8.0 * static_cast<double>(length));
}

}  // namespace

double coincidence_rate(const unsigned char* pattern, std::size_t length, std::uint64_t lag_bits) {
  return coincidence_rate_in(extend_cyclically(pattern, length, lag_bits), length, lag_bits);
}

namespace {

// Lags grow by a quarter each step, so that a few dozen lags span from one
// bit to several correlation lengths of any chain.
std::uint64_t next_lag(std::uint64_t lag) { return std::max(lag + 1, lag + lag / 4); }

// Covariance points below this share of C(1) carry little but noise.
constexpr double kSmallestCovarianceShare = 0.02;

// The decay of C(d) = A lambda^d, fitted over many lags by least squares on
// ln C(d), each point weighted by C(d)^2 (the noise of C(d) is about the same
// at every lag, so that of ln C(d) is about 1 / C(d)). One noisy lag cannot
// throw the fit off as it could a ratio of two lags.
struct Decay {
  double lambda = 0.0;
  double amplitude = 0.0;   // A
  std::uint64_t far_lag_bits = 0;
  bool measured = false;    // at least two lags above the noise
  bool decays = true;       // false: no decay seen up to the longest lag
};

Decay fit_decay(const std::function<double(std::uint64_t)>& covariance, double c1, double noise,
                std::uint64_t longest_lag) {
  const double floor = std::max(kSmallestCovarianceShare * c1, noise);
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  int points = 0;
  Decay decay;
  int below = 0;
  for (std::uint64_t lag = 1; lag <= longest_lag; lag = next_lag(lag)) {
    const double c = lag == 1 ? c1 : covariance(lag);
    if (!(c > floor)) {
      if (++below == 2) break;  // two in a row: the covariance has died out
      continue;
    }
    below = 0;
    const double x = static_cast<double>(lag), y = std::log(c), w = c * c;
    sw += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    sxy += w * x * y;
    ++points;
    decay.far_lag_bits = lag;
  }
  if (points < 2) return decay;
  decay.measured = true;
  const double slope = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / sw;
  if (!(slope < 0.0)) {
    // Still as strong at the longest lag: a correlation length of at least that.
    decay.decays = false;
    decay.lambda = 1.0 - 1.0 / static_cast<double>(decay.far_lag_bits);
    decay.amplitude = c1 / decay.lambda;
    return decay;
  }
  decay.lambda = std::exp(slope);
  decay.amplitude = std::exp(intercept);
  return decay;
}

// Bursts as `info` counts them, split at gaps of about the correlation length
// (at least 8 bits): inside a bad-state sojourn such gaps are rare, between
// sojourns the rule.
void count_bursts(const unsigned char* pattern, std::size_t length, double correlation_bits,
                  FitResult* result) {
  const double gap = std::clamp(std::round(correlation_bits), 8.0, 1e9);
  result->burst_gap_bits = static_cast<std::uint64_t>(gap);
  result->bursts =
      summarize_pattern(pattern, length, result->burst_gap_bits, BitOrder::kMsbFirst).bursts.count;
}

}  // namespace

FitResult fit_gilbert_elliott(const unsigned char* pattern, std::size_t length, double good_ber) {
  FitResult result = fit_moments(pattern, length, good_ber);
  count_bursts(pattern, length, result.bursty ? 1.0 / (result.model.p + result.model.r) : 8.0, &result);
  return result;
}

FitResult fit_moments(const unsigned char* pattern, std::size_t length, double good_ber) {
  FitResult result;
  const double bits = 8.0 * static_cast<double>(length);
  const double m = static_cast<double>(count_set_bits(pattern, length)) / bits;
  result.ber = m;
  result.model = pattern_models::uniform_channel(m);
  const std::uint64_t length_bits = static_cast<std::uint64_t>(length) * 8;
  if (m <= 0.0 || m >= 1.0 || length_bits < 16) {
    result.note = "the pattern is too short or has no variation to fit a burst model";
    return result;
  }
  const std::uint64_t longest_lag = std::min<std::uint64_t>(length_bits / 4, std::uint64_t{1} << 24);
  const CyclicWords words = extend_cyclically(pattern, length, longest_lag);
  auto covariance = [&](std::uint64_t lag) { return coincidence_rate_in(words, length, lag) - m * m; };
  const double c1 = covariance(1);
  result.lag1_covariance = c1;
  // Independent errors give C(d) about m / sqrt(bits) in size; ask for four times that.
  const double noise = m / std::sqrt(bits);
  if (!(c1 > 4.0 * noise)) {
    result.note = "neighbouring bits show no significant correlation: independent errors";
    return result;
  }
  const Decay decay = fit_decay(covariance, c1, 2.0 * noise, longest_lag);
  result.far_lag_bits = decay.far_lag_bits;
  if (!decay.measured) {
    result.note = "the correlation between bits dies out at once: independent errors";
    return result;
  }
  if (!decay.decays) {
    result.note = "the errors stay as correlated up to " + std::to_string(decay.far_lag_bits) +
                  " bits apart: the bursts are too long for this pattern, the mean burst is a least value";
  }
  const double lambda = std::min(decay.lambda, 1.0 - 1e-12);
  const double u = m - good_ber;
  if (!(u > 0.0)) {
    result.note = "the bit error rate is not above the assumed --good-ber";
    return result;
  }
  double bad_ber = good_ber + u + decay.amplitude / u;  // A = pi_B (1 - pi_B) (e_B - e_G)^2
  if (bad_ber > 1.0) {
    bad_ber = 1.0;
    if (result.note.empty()) result.note = "the bad state would need an error rate above 1; clamped to 1";
  }
  const double bad_share = u / (bad_ber - good_ber);
  result.bursty = true;
  result.model.p = bad_share * (1.0 - lambda);
  result.model.r = (1.0 - bad_share) * (1.0 - lambda);
  result.model.h = 1.0 - bad_ber;
  result.model.k = 1.0 - good_ber;
  return result;
}

}  // namespace quillon::pattern
