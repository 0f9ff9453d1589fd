// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/turbo_code.h"

#include "tools/channel/max_log_map.h"

#include <itpp/comm/turbo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace quillon::channel {

namespace {

constexpr int kStates = 8;
constexpr int kTailSteps = 3;
constexpr float kMinusInfinity = -1e30f;

// State s = s1 s2 s3 (s1, the newest, at bit 2). Input u enters the feedback
// 1+D^2+D^3 as a = u ^ s2 ^ s3; the parity 1+D+D^3 is a ^ s1 ^ s3.
struct Trellis {
  int next[kStates][2];
  int parity[kStates][2];
  // The two branches into each state: predecessor, input, parity.
  int from[kStates][2], input[kStates][2], from_parity[kStates][2];
  int tail_input[kStates];  // the input that feeds back a = 0
};

constexpr Trellis make_trellis() {
  Trellis t{};
  int seen[kStates] = {};
  for (int s = 0; s < kStates; ++s) {
    const int s1 = (s >> 2) & 1, s2 = (s >> 1) & 1, s3 = s & 1;
    for (int u = 0; u < 2; ++u) {
      const int a = u ^ s2 ^ s3;
      const int ns = (a << 2) | (s1 << 1) | s2;
      t.next[s][u] = ns;
      t.parity[s][u] = a ^ s1 ^ s3;
      const int k = seen[ns]++;
      t.from[ns][k] = s;
      t.input[ns][k] = u;
      t.from_parity[ns][k] = t.parity[s][u];
    }
    t.tail_input[s] = s2 ^ s3;
  }
  return t;
}

// A constant, so that the decoder's loops over the states unroll into
// straight code with the branch labels folded in.
constexpr Trellis kTrellis = make_trellis();


// Systematic and parity outputs of one encoder over `block`, then its 3 tail steps.
void encode_constituent(const Bits& block, Bits* parity, Bits* tail) {
  constexpr const Trellis& t = kTrellis;
  int state = 0;
  parity->resize(block.size());
  for (std::size_t k = 0; k < block.size(); ++k) {
    (*parity)[k] = static_cast<std::uint8_t>(t.parity[state][block[k] & 1]);
    state = t.next[state][block[k] & 1];
  }
  tail->clear();
  for (int i = 0; i < kTailSteps; ++i) {
    const int u = t.tail_input[state];
    tail->push_back(static_cast<std::uint8_t>(u));
    tail->push_back(static_cast<std::uint8_t>(t.parity[state][u]));
    state = t.next[state][u];
  }
  assert(state == 0);
}

float max_star(float a, float b, bool log_map) {
  const float larger = std::max(a, b);
  if (!log_map) return larger;
  return larger + std::log1p(std::exp(-std::fabs(a - b)));
}

}  // namespace

const std::vector<int>& turbo_interleaver(std::size_t block_bits) {
  assert(block_bits >= 40 && block_bits <= 5114);
  static std::mutex mutex;
  static std::map<std::size_t, std::unique_ptr<std::vector<int>>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<std::vector<int>>& entry = cache[block_bits];
  if (!entry) {
    const itpp::ivec sequence = itpp::wcdma_turbo_interleaver_sequence(static_cast<int>(block_bits));
    entry = std::make_unique<std::vector<int>>(sequence._data(), sequence._data() + sequence.size());
  }
  return *entry;
}

Bits TurboCode::encode(const Bits& block) {
  const std::size_t k_bits = block.size();
  const std::vector<int>& order = turbo_interleaver(k_bits);
  Bits interleaved(k_bits);
  for (std::size_t i = 0; i < k_bits; ++i) interleaved[i] = block[static_cast<std::size_t>(order[i])];
  Bits parity1, parity2, tail1, tail2;
  encode_constituent(block, &parity1, &tail1);
  encode_constituent(interleaved, &parity2, &tail2);
  Bits coded;
  coded.reserve(3 * k_bits + 12);
  for (std::size_t k = 0; k < k_bits; ++k) {
    coded.push_back(block[k] & 1);
    coded.push_back(parity1[k]);
    coded.push_back(parity2[k]);
  }
  coded.insert(coded.end(), tail1.begin(), tail1.end());
  coded.insert(coded.end(), tail2.begin(), tail2.end());
  return coded;
}

namespace {

// The state values before the 3 tail steps: backward from state 0 at the
// end of the tail, each state's one forced branch.
void tail_beta(const float* tail, float* beta) {
  constexpr const Trellis& t = kTrellis;
  float previous[kStates];
  std::fill(beta, beta + kStates, kMinusInfinity);
  beta[0] = 0.0f;
  for (int i = kTailSteps - 1; i >= 0; --i) {
    const float a = 0.5f * tail[2 * i], p = 0.5f * tail[2 * i + 1];
    for (int s = 0; s < kStates; ++s) {
      const int u = t.tail_input[s];
      previous[s] = beta[t.next[s][u]] + (u ? -a : a) + (t.parity[s][u] ? -p : p);
    }
    std::copy(previous, previous + kStates, beta);
  }
}

// One constituent log-MAP pass (max-log-MAP has its own, max_log_map.h).
template <bool kLogMap>
void map_pass(std::size_t steps, const float* a_values, const float* p_values, const float* tail,
              float* alpha, float* extrinsic) {
  constexpr const Trellis& t = kTrellis;
  std::fill(alpha, alpha + kStates, kMinusInfinity);
  alpha[0] = 0.0f;
  for (std::size_t k = 0; k < steps; ++k) {
    const float a = a_values[k], p = p_values[k];
    const float* now = alpha + k * kStates;
    float* next = alpha + (k + 1) * kStates;
    for (int s = 0; s < kStates; ++s) {
      const float g0 = (t.input[s][0] ? -a : a) + (t.from_parity[s][0] ? -p : p);
      const float g1 = (t.input[s][1] ? -a : a) + (t.from_parity[s][1] ? -p : p);
      next[s] = max_star(now[t.from[s][0]] + g0, now[t.from[s][1]] + g1, kLogMap);
    }
    const float base = next[0];
    for (int s = 0; s < kStates; ++s) next[s] -= base;
  }
  float beta[kStates], previous[kStates];
  tail_beta(tail, beta);
  for (std::size_t k = steps; k-- > 0;) {
    const float a = a_values[k], p = p_values[k];
    const float* now = alpha + k * kStates;
    float zero = kMinusInfinity, one = kMinusInfinity;
    for (int s = 0; s < kStates; ++s) {
      const float b0 = beta[t.next[s][0]] + (t.parity[s][0] ? -p : p);
      const float b1 = beta[t.next[s][1]] + (t.parity[s][1] ? -p : p);
      zero = max_star(zero, now[s] + b0, kLogMap);
      one = max_star(one, now[s] + b1, kLogMap);
      previous[s] = max_star(b0 + a, b1 - a, kLogMap);
    }
    extrinsic[k] = zero - one;
    const float base = previous[0];
    for (int s = 0; s < kStates; ++s) beta[s] = previous[s] - base;
  }
}

// Max-log-MAP is blind to the scale of its inputs: a block's values are
// quantised so that their mean magnitude maps to kMeanLevel, which leaves
// room up to kChannelLimit for the strong ones (clamped beyond) and a
// resolution of a few percent of the typical value.
class Quantiser {
 public:
  explicit Quantiser(const std::vector<float>& soft) {
    // Four partial sums, so that the additions are not one long chain; the
    // order is fixed, so the scale is the same bits on every machine.
    // Each partial sum is a variable of its own: kept in a register, the
    // four chains of additions overlap.
    double sum0 = 0, sum1 = 0, sum2 = 0, sum3 = 0;
    std::size_t count = 0;
    const auto finite_magnitude = [&](std::size_t i) {
      const float magnitude = std::fabs(soft[i]);
      const bool finite = magnitude <= std::numeric_limits<float>::max();
      count += finite;
      return finite ? magnitude : 0.0f;
    };
    std::size_t i = 0;
    for (; i + 4 <= soft.size(); i += 4) {
      sum0 += finite_magnitude(i);
      sum1 += finite_magnitude(i + 1);
      sum2 += finite_magnitude(i + 2);
      sum3 += finite_magnitude(i + 3);
    }
    if (i < soft.size()) sum0 += finite_magnitude(i);
    if (i + 1 < soft.size()) sum1 += finite_magnitude(i + 1);
    if (i + 2 < soft.size()) sum2 += finite_magnitude(i + 2);
    const double mean =
        count > 0 ? ((sum0 + sum1) + (sum2 + sum3)) / static_cast<double>(count) : 0.0;
    scale_ = mean > 0 && std::isfinite(mean) ? static_cast<float>(kMeanLevel / mean) : 1.0f;
  }
  // Bounded before the conversion (a NaN to the lower limit), rounded to the
  // nearest (even on a tie), as the SSE2 conversion does.
  std::int16_t operator()(float value) const {
    float v = value * scale_;
    if (!(v >= -float{kChannelLimit})) v = -float{kChannelLimit};
    if (v > float{kChannelLimit}) v = float{kChannelLimit};
    return static_cast<std::int16_t>(std::nearbyint(v));
  }
  // All of `soft` into `out`.
  void all(const std::vector<float>& soft, std::int16_t* out) const {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(scale_), low = _mm_set1_ps(-float{kChannelLimit}),
                 high = _mm_set1_ps(float{kChannelLimit});
    const auto bounded = [&](const float* p) {
      return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), low), high));
    };
    for (; i + 8 <= soft.size(); i += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(bounded(&soft[i]), bounded(&soft[i + 4])));
    }
#endif
    for (; i < soft.size(); ++i) out[i] = (*this)(soft[i]);
  }

 private:
  static constexpr double kMeanLevel = 64.0;
  float scale_ = 1.0f;
};

// out[k] = base[k] + values[index[k]] for the n steps: a channel value and
// an extrinsic value, whose sum fits (kChannelLimit + kExtrinsicLimit).
// Eight scalar loads gathered into one register, then one vector addition:
// on the processors measured faster than a scalar loop and than the
// processor's own gather instructions.
void add_gathered(std::size_t n, const std::int16_t* base, const std::int16_t* values,
                  const std::uint16_t* index, std::int16_t* out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 8 <= n; k += 8) {
    const std::uint16_t* i = index + k;
    const __m128i gathered = _mm_setr_epi16(values[i[0]], values[i[1]], values[i[2]], values[i[3]],
                                            values[i[4]], values[i[5]], values[i[6]], values[i[7]]);
    const __m128i sum =
        _mm_add_epi16(gathered, _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), sum);
  }
#endif
  for (; k < n; ++k) out[k] = static_cast<std::int16_t>(base[k] + values[index[k]]);
}

// tail_beta in the fixed-point units: branch values +-x +-z of the quantised
// tail values, the result relative to state 0's.
void fixed_tail_beta(const std::int16_t* tail, std::int16_t* beta) {
  constexpr const Trellis& t = kTrellis;
  int now[kStates] = {0, -20000, -20000, -20000, -20000, -20000, -20000, -20000};
  int previous[kStates];
  for (int i = kTailSteps - 1; i >= 0; --i) {
    const int a = tail[2 * i], p = tail[2 * i + 1];
    for (int s = 0; s < kStates; ++s) {
      const int u = t.tail_input[s];
      previous[s] = now[t.next[s][u]] + (u ? -a : a) + (t.parity[s][u] ? -p : p);
    }
    std::copy(previous, previous + kStates, now);
  }
  for (int s = 0; s < kStates; ++s) beta[s] = static_cast<std::int16_t>(std::clamp(now[s] - now[0], -16000, 16000));
}

}  // namespace

void TurboCode::constituent(std::size_t steps, const float* systematic, const float* apriori,
                            const float* parity, const float* tail, float* extrinsic) {
  // Branch value of input u, parity p: (1-2u) A + (1-2p) P, with A half the
  // systematic plus a priori value and P half the parity value.
  gamma_[0].resize(steps);
  gamma_[1].resize(steps);
  for (std::size_t k = 0; k < steps; ++k) {
    gamma_[0][k] = 0.5f * (systematic[k] + apriori[k]);
    gamma_[1][k] = 0.5f * parity[k];
  }
  alpha_.resize((steps + 1) * kStates);
  map_pass<true>(steps, gamma_[0].data(), gamma_[1].data(), tail, alpha_.data(), extrinsic);
}

int TurboCode::decode(const std::vector<float>& soft, const TurboDecoderSettings& settings,
                      Bits* decoded, const std::function<bool(const Bits&)>& done) {
  assert(soft.size() >= 3 * 40 + 12 && (soft.size() - 12) % 3 == 0);
  return settings.log_map ? decode_log_map(soft, settings.iterations, decoded, done)
                          : decode_max_log(soft, settings.iterations, decoded, done);
}

int TurboCode::decode_log_map(const std::vector<float>& soft, int iterations, Bits* decoded,
                              const std::function<bool(const Bits&)>& done) {
  const std::size_t k_bits = (soft.size() - 12) / 3;
  const std::vector<int>& order = turbo_interleaver(k_bits);
  for (auto* v : {&systematic_[0], &systematic_[1], &parity_[0], &parity_[1], &apriori_,
                  &extrinsic_, &total_}) {
    v->assign(k_bits, 0.0f);
  }
  for (std::size_t k = 0; k < k_bits; ++k) {
    systematic_[0][k] = soft[3 * k];
    parity_[0][k] = soft[3 * k + 1];
    parity_[1][k] = soft[3 * k + 2];
  }
  for (std::size_t k = 0; k < k_bits; ++k) {
    systematic_[1][k] = systematic_[0][static_cast<std::size_t>(order[k])];
  }
  const float* tail1 = soft.data() + 3 * k_bits;
  const float* tail2 = tail1 + 6;
  std::vector<float> from_second(k_bits, 0.0f);  // second decoder's extrinsic, natural order
  decoded->assign(k_bits, 0);
  int iteration = 0;
  while (iteration < iterations) {
    ++iteration;
    constituent(k_bits, systematic_[0].data(), from_second.data(), parity_[0].data(), tail1,
                extrinsic_.data());
    for (std::size_t k = 0; k < k_bits; ++k) apriori_[k] = extrinsic_[static_cast<std::size_t>(order[k])];
    constituent(k_bits, systematic_[1].data(), apriori_.data(), parity_[1].data(), tail2, total_.data());
    for (std::size_t k = 0; k < k_bits; ++k) from_second[static_cast<std::size_t>(order[k])] = total_[k];
    for (std::size_t k = 0; k < k_bits; ++k) {
      const float llr = systematic_[0][k] + extrinsic_[k] + from_second[k];
      (*decoded)[k] = llr < 0.0f;
    }
    if (done && done(*decoded)) break;
  }
  return iteration;
}

int TurboCode::decode_max_log(const std::vector<float>& soft, int iterations, Bits* decoded,
                              const std::function<bool(const Bits&)>& done) {
  const std::size_t k_bits = (soft.size() - 12) / 3;
  const std::vector<int>& order = turbo_interleaver(k_bits);
  const Quantiser quantise(soft);
  for (auto* v : {&q_systematic_[0], &q_systematic_[1], &q_parity_[0], &q_parity_[1], &q_a_,
                  &q_extrinsic_[0], &q_extrinsic_[1]}) {
    v->assign(k_bits, 0);
  }
  q_soft_.resize(soft.size());
  quantise.all(soft, q_soft_.data());
  for (std::size_t k = 0; k < k_bits; ++k) {
    q_systematic_[0][k] = q_soft_[3 * k];
    q_parity_[0][k] = q_soft_[3 * k + 1];
    q_parity_[1][k] = q_soft_[3 * k + 2];
  }
  for (std::size_t k = 0; k < k_bits; ++k) {
    q_systematic_[1][k] = q_systematic_[0][static_cast<std::size_t>(order[k])];
  }
  std::int16_t end_beta[2][kStates];
  for (int e = 0; e < 2; ++e) {
    fixed_tail_beta(q_soft_.data() + 3 * k_bits + 6 * e, end_beta[e]);
  }
  q_scratch_.resize(max_log_map_scratch_values(k_bits));
  // The second decoder's values are in interleaved order: where the input's
  // bit k went.
  if (q_order_.size() != k_bits) {
    q_order_.assign(order.begin(), order.end());
    q_inverse_.resize(k_bits);
    for (std::size_t k = 0; k < k_bits; ++k)
      q_inverse_[q_order_[k]] = static_cast<std::uint16_t>(k);
  }
  const auto from_second = [&](std::size_t k) { return q_extrinsic_[1][q_inverse_[k]]; };
  const auto decide = [&] {
    for (std::size_t k = 0; k < k_bits; ++k) {
      (*decoded)[k] = q_systematic_[0][k] + q_extrinsic_[0][k] + from_second(k) < 0;
    }
  };
  decoded->assign(k_bits, 0);
  int iteration = 0;
  while (iteration < iterations) {
    ++iteration;
    add_gathered(k_bits, q_systematic_[0].data(), q_extrinsic_[1].data(), q_inverse_.data(),
                 q_a_.data());
    max_log_map_pass(k_bits, q_a_.data(), q_parity_[0].data(), end_beta[0], q_scratch_.data(),
                     q_extrinsic_[0].data());
    add_gathered(k_bits, q_systematic_[1].data(), q_extrinsic_[0].data(), q_order_.data(),
                 q_a_.data());
    max_log_map_pass(k_bits, q_a_.data(), q_parity_[1].data(), end_beta[1], q_scratch_.data(),
                     q_extrinsic_[1].data());
    // The hard decisions are needed only by the check, and at the end.
    if (done) {
      decide();
      if (done(*decoded)) return iteration;
    }
  }
  if (!done) decide();
  return iteration;
}

}  // namespace quillon::channel
