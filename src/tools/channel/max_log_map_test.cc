// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/max_log_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/common/random.h"

namespace quillon::channel {
namespace {

// The max-log-MAP recursions written out state by state in plain ints, with
// no normalisation: within the input limits the fixed-point pass never
// saturates a likely state, so its normalisations cancel out of every
// extrinsic value and the two must agree exactly.
std::vector<std::int16_t> reference_pass(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& p,
                                         const std::int16_t* end_beta) {
  const std::size_t steps = a.size();
  // State s = s1 s2 s3 (s1 at bit 2); input u feeds back f = u ^ s2 ^ s3,
  // the next state is f s1 s2 and the parity f ^ s1 ^ s3.
  const auto next = [](int s, int u) { return ((u ^ (s >> 1) ^ s) & 1) << 2 | s >> 1; };
  const auto parity = [](int s, int u) { return (u ^ (s >> 1) ^ s ^ (s >> 2) ^ s) & 1; };
  const auto branch = [&](std::size_t k, int s, int u) {
    return (u ? -a[k] : a[k]) + (parity(s, u) ? -p[k] : p[k]);
  };
  std::vector<std::vector<long>> alpha(steps + 1, std::vector<long>(8, -16000));
  alpha[0][0] = 0;
  for (std::size_t k = 0; k < steps; ++k) {
    std::fill(alpha[k + 1].begin(), alpha[k + 1].end(), -1000000000L);
    for (int s = 0; s < 8; ++s) {
      for (int u = 0; u < 2; ++u) {
        long& to = alpha[k + 1][next(s, u)];
        to = std::max(to, alpha[k][s] + branch(k, s, u));
      }
    }
  }
  std::vector<long> beta(end_beta, end_beta + 8);
  std::vector<std::int16_t> extrinsic(steps);
  for (std::size_t k = steps; k-- > 0;) {
    long best[2] = {-2000000000L, -2000000000L};
    std::vector<long> before(8, -1000000000L);
    for (int s = 0; s < 8; ++s) {
      for (int u = 0; u < 2; ++u) {
        const long through = beta[next(s, u)] + branch(k, s, u);
        best[u] = std::max(best[u], alpha[k][s] + through);
        before[s] = std::max(before[s], through);
      }
    }
    // Twice the extrinsic value, halved towards zero and clamped.
    const long twice = best[0] - best[1] - 2L * a[k];
    extrinsic[k] = static_cast<std::int16_t>(std::clamp(twice / 2, -long{kExtrinsicLimit}, long{kExtrinsicLimit}));
    beta = before;
  }
  return extrinsic;
}

std::vector<std::int16_t> run(MaxLogMapPass pass, const std::vector<std::int16_t>& a,
                              const std::vector<std::int16_t>& p, const std::int16_t* end_beta) {
  const std::size_t steps = a.size();
  std::vector<std::int16_t> scratch(max_log_map_scratch_values(steps)), extrinsic(steps);
  pass(steps, a.data(), p.data(), end_beta, scratch.data(), extrinsic.data());
  return extrinsic;
}

// Step counts around the places where the pass changes how it works: the
// batches of 8 steps, the normalisation every 4, the meeting of the halves.
TEST(MaxLogMapTest, EveryPathAgreesWithThePlainRecursionsUpToTheInputLimits) {
  // The path this processor takes is among those compared below.
  ASSERT_NE(max_log_map_pass_on(max_log_map_path()), nullptr) << max_log_map_path();
  tools::Random random(11);
  const auto uniform = [&](int limit) {
    return static_cast<std::int16_t>(static_cast<int>(random.next_u64() % (2 * limit + 1)) - limit);
  };
  for (std::size_t steps : {40u, 41u, 47u, 63u, 100u, 1001u, 5114u}) {
    for (int limit_scale : {8, 1}) {  // typical values, then values up to the limits
      const int a_limit = (kChannelLimit + kExtrinsicLimit) / limit_scale, p_limit = kChannelLimit / limit_scale;
      std::vector<std::int16_t> a(steps), p(steps);
      for (std::size_t k = 0; k < steps; ++k) {
        a[k] = uniform(a_limit);
        p[k] = uniform(p_limit);
      }
      std::int16_t end_beta[8];
      for (auto& v : end_beta) v = uniform(3 * p_limit);
      const std::vector<std::int16_t> expected = reference_pass(a, p, end_beta);
      EXPECT_EQ(run(max_log_map_pass, a, p, end_beta), expected) << steps << " steps, scale " << limit_scale;
      for (const char* path : {"avx512", "avx2", "sse2", "portable"}) {
        if (const MaxLogMapPass pass = max_log_map_pass_on(path)) {
          EXPECT_EQ(run(pass, a, p, end_beta), expected)
              << path << ", " << steps << " steps, scale " << limit_scale;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillon::channel
