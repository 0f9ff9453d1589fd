#include "tools/pattern/pattern_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "loss_generator/pattern_walk.h"

namespace quillon::tools::pattern {

namespace {

std::uint64_t load_msb_first(const unsigned char* bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// The pattern followed by enough of its own start that the word `lag` bits
// ahead of any byte can be read without wrapping.
std::vector<unsigned char> extend_cyclically(const unsigned char* pattern, std::size_t length,
                                             std::uint64_t longest_lag_bits) {
  const std::size_t extended = length + static_cast<std::size_t>(longest_lag_bits / 8) + 17;
  std::vector<unsigned char> bytes(extended);
  for (std::size_t i = 0; i < extended; ++i) bytes[i] = pattern[i % length];
  return bytes;
}

// REQUIRES: `bytes` comes from extend_cyclically with at least `lag_bits`.
double coincidence_rate_in(const std::vector<unsigned char>& bytes, std::size_t length,
                           std::uint64_t lag_bits) {
  const std::size_t lag_bytes = static_cast<std::size_t>(lag_bits / 8);
  const unsigned shift = static_cast<unsigned>(lag_bits % 8);
  std::uint64_t both = 0;
  for (std::size_t i = 0; i < length; i += 8) {
    std::uint64_t here = load_msb_first(&bytes[i]);
    if (length - i < 8) here &= ~std::uint64_t{0} << (64 - 8 * (length - i));
    const std::size_t j = i + lag_bytes;
    std::uint64_t there = load_msb_first(&bytes[j]);
    if (shift != 0) there = (there << shift) | (bytes[j + 8] >> (8 - shift));
    both += static_cast<std::uint64_t>(std::popcount(here & there));
  }
  return static_cast<double>(both) / (8.0 * static_cast<double>(length));
}

}  // namespace

double coincidence_rate(const unsigned char* pattern, std::size_t length, std::uint64_t lag_bits) {
  return coincidence_rate_in(extend_cyclically(pattern, length, lag_bits), length, lag_bits);
}

FitResult fit_gilbert_elliott(const unsigned char* pattern, std::size_t length, double good_ber) {
  FitResult result;
  const double bits = 8.0 * static_cast<double>(length);
  const double m = static_cast<double>(count_set_bits(pattern, length)) / bits;
  result.ber = m;
  result.model = uniform_channel(m);
  const std::uint64_t length_bits = static_cast<std::uint64_t>(length) * 8;
  if (m <= 0.0 || m >= 1.0 || length_bits < 16) {
    result.note = "the pattern is too short or has no variation to fit a burst model";
    return result;
  }
  const std::uint64_t longest_lag = std::min<std::uint64_t>(length_bits / 4, std::uint64_t{1} << 24);
  const std::vector<unsigned char> bytes = extend_cyclically(pattern, length, longest_lag);
  auto covariance = [&](std::uint64_t lag) { return coincidence_rate_in(bytes, length, lag) - m * m; };
  const double c1 = covariance(1);
  result.lag1_covariance = c1;
  // Independent errors give C(1) about m / sqrt(bits) in size; ask for four times that.
  if (!(c1 > 4.0 * m / std::sqrt(bits))) {
    result.note = "neighbouring bits show no significant correlation: independent errors";
    return result;
  }
  // lambda from C(far) / C(1) = lambda^(far - 1), with `far` moved towards the
  // correlation length, where the ratio is large enough to measure and far
  // enough from 1 to resolve 1 - lambda.
  std::uint64_t far = 2;
  double lambda = -1.0;
  for (int round = 0; round < 12 && far <= longest_lag; ++round) {
    const double ratio = covariance(far) / c1;
    if (!(ratio > 0.0)) break;
    lambda = std::min(std::pow(ratio, 1.0 / static_cast<double>(far - 1)), 1.0 - 1e-12);
    const double correlation_bits = 1.0 / (1.0 - lambda);
    const std::uint64_t next = static_cast<std::uint64_t>(
        std::clamp(std::round(correlation_bits), 2.0, static_cast<double>(std::max<std::uint64_t>(longest_lag, 2))));
    if (next == far) break;
    far = next;
  }
  result.far_lag_bits = far;
  if (!(lambda > 0.0)) {
    result.note = "the correlation between bits dies out at once: independent errors";
    return result;
  }
  const double u = m - good_ber;
  if (!(u > 0.0)) {
    result.note = "the bit error rate is not above the assumed --good-ber";
    return result;
  }
  const double amplitude = c1 / lambda;  // pi_B (1 - pi_B) (e_B - e_G)^2
  double bad_ber = good_ber + u + amplitude / u;
  if (bad_ber > 1.0) {
    bad_ber = 1.0;
    result.note = "the bad state would need an error rate above 1; clamped to 1";
  }
  const double bad_share = u / (bad_ber - good_ber);
  result.bursty = true;
  result.model.p = bad_share * (1.0 - lambda);
  result.model.r = (1.0 - bad_share) * (1.0 - lambda);
  result.model.h = 1.0 - bad_ber;
  result.model.k = 1.0 - good_ber;
  return result;
}

}  // namespace quillon::tools::pattern
