// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/max_log_map.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillon::tools::channel {

namespace {

constexpr float kMinusInfinity = -1e30f;
// The state values are brought back to state 0's (lane 0's) every few steps,
// which keeps them small without a subtraction on every step's chain.
constexpr std::size_t kNormalizeSteps = 4;

#if defined(__SSE2__)

struct Four {
  __m128 v;
};
inline Four operator+(Four a, Four b) { return {_mm_add_ps(a.v, b.v)}; }
inline Four operator-(Four a, Four b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Four max4(Four a, Four b) { return {_mm_max_ps(a.v, b.v)}; }  // a > b ? a : b, lane by lane
inline Four load(const float* p) { return {_mm_loadu_ps(p)}; }
inline void store(float* p, Four a) { _mm_storeu_ps(p, a.v); }
inline Four make(float a, float b, float c, float d) { return {_mm_set_ps(d, c, b, a)}; }
inline Four lane0(Four a) { return {_mm_shuffle_ps(a.v, a.v, 0)}; }
inline Four broadcast(float a) { return {_mm_set1_ps(a)}; }
// Negates the lanes whose flag is set (flips the sign bit: exact).
inline Four negate(Four a, bool n0, bool n1, bool n2, bool n3) {
  const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(n3 ? INT32_MIN : 0, n2 ? INT32_MIN : 0,
                                                     n1 ? INT32_MIN : 0, n0 ? INT32_MIN : 0));
  return {_mm_xor_ps(a.v, mask)};
}
// {lo0, lo2, hi0, hi2} and {lo1, lo3, hi1, hi3}: the even and odd states of 8.
inline Four evens(Four lo, Four hi) { return {_mm_shuffle_ps(lo.v, hi.v, _MM_SHUFFLE(2, 0, 2, 0))}; }
inline Four odds(Four lo, Four hi) { return {_mm_shuffle_ps(lo.v, hi.v, _MM_SHUFFLE(3, 1, 3, 1))}; }
// {e0, o0, e1, o1} and {e2, o2, e3, o3}.
inline Four low_pairs(Four e, Four o) { return {_mm_unpacklo_ps(e.v, o.v)}; }
inline Four high_pairs(Four e, Four o) { return {_mm_unpackhi_ps(e.v, o.v)}; }
// {a0, b1, a2, b3}.
inline Four alternate(Four a, Four b) {
  const __m128 first = _mm_unpacklo_ps(a.v, b.v), second = _mm_unpackhi_ps(a.v, b.v);
  return {_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 0, 3, 0))};
}
inline float horizontal_max(Four a) {
  const __m128 halves = _mm_max_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(_mm_max_ps(halves, _mm_shuffle_ps(halves, halves, _MM_SHUFFLE(2, 3, 0, 1))));
}

#else

struct Four {
  float v[4];
};
inline Four operator+(Four a, Four b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
inline Four operator-(Four a, Four b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
inline float max1(float a, float b) { return a > b ? a : b; }
inline Four max4(Four a, Four b) {
  return {{max1(a.v[0], b.v[0]), max1(a.v[1], b.v[1]), max1(a.v[2], b.v[2]), max1(a.v[3], b.v[3])}};
}
inline Four load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(float* p, Four a) { std::copy(a.v, a.v + 4, p); }
inline Four make(float a, float b, float c, float d) { return {{a, b, c, d}}; }
inline Four lane0(Four a) { return {{a.v[0], a.v[0], a.v[0], a.v[0]}}; }
inline Four broadcast(float a) { return {{a, a, a, a}}; }
inline Four negate(Four a, bool n0, bool n1, bool n2, bool n3) {
  return {{n0 ? -a.v[0] : a.v[0], n1 ? -a.v[1] : a.v[1], n2 ? -a.v[2] : a.v[2], n3 ? -a.v[3] : a.v[3]}};
}
inline Four evens(Four lo, Four hi) { return {{lo.v[0], lo.v[2], hi.v[0], hi.v[2]}}; }
inline Four odds(Four lo, Four hi) { return {{lo.v[1], lo.v[3], hi.v[1], hi.v[3]}}; }
inline Four low_pairs(Four e, Four o) { return {{e.v[0], o.v[0], e.v[1], o.v[1]}}; }
inline Four high_pairs(Four e, Four o) { return {{e.v[2], o.v[2], e.v[3], o.v[3]}}; }
inline Four alternate(Four a, Four b) { return {{a.v[0], b.v[1], a.v[2], b.v[3]}}; }
inline float horizontal_max(Four a) {
  const float h0 = max1(a.v[0], a.v[2]), h1 = max1(a.v[1], a.v[3]);
  return max1(h0, h1);
}

#endif

// (A+P, P-A, A-P, -A-P): signed copies of A plus signed copies of P, each sum
// exactly the one a branch at a time would give.
inline Four branch_values(float a, float p) {
  return negate(broadcast(a), false, true, false, true) + negate(broadcast(p), false, false, true, true);
}

}  // namespace

namespace {

// The forward and the backward recursions, four lanes at a time. alpha gets
// each step's even states, then its odd states; beta each step's states in order.
void recursions(std::size_t steps, const float* a_half, const float* p_half, const float* end_beta,
                float* alpha, float* beta) {
  // The two recursions are independent chains of dependent steps: walking
  // both in one loop lets the processor overlap them.
  Four even = make(0.0f, kMinusInfinity, kMinusInfinity, kMinusInfinity);
  Four odd = make(kMinusInfinity, kMinusInfinity, kMinusInfinity, kMinusInfinity);
  Four beta_lo = load(end_beta), beta_hi = load(end_beta + 4);
  store(alpha, even);
  store(alpha + 4, odd);
  store(beta + 8 * steps, beta_lo);
  store(beta + 8 * steps + 4, beta_hi);
  for (std::size_t k = 0; k < steps; ++k) {
    const Four g = branch_values(a_half[k], p_half[k]);
    // States m (feedback 0) and 4 + m (feedback 1) from states 2m and 2m + 1.
    const Four next_lo = max4(even + g, odd - g);
    const Four next_hi = max4(even - g, odd + g);
    even = evens(next_lo, next_hi);
    odd = odds(next_lo, next_hi);
    if (k % kNormalizeSteps == kNormalizeSteps - 1) {
      const Four base = lane0(next_lo);
      even = even - base;
      odd = odd - base;
    }
    store(alpha + 8 * (k + 1), even);
    store(alpha + 8 * (k + 1) + 4, odd);

    const std::size_t j = steps - 1 - k;
    const Four h = branch_values(a_half[j], p_half[j]);
    const Four beta_even = max4(beta_lo + h, beta_hi - h);
    const Four beta_odd = max4(beta_lo - h, beta_hi + h);
    const Four new_lo = low_pairs(beta_even, beta_odd), new_hi = high_pairs(beta_even, beta_odd);
    beta_lo = new_lo;
    beta_hi = new_hi;
    if (j % kNormalizeSteps == 0) {
      const Four beta_base = lane0(new_lo);
      beta_lo = beta_lo - beta_base;
      beta_hi = beta_hi - beta_base;
    }
    store(beta + 8 * j, beta_lo);
    store(beta + 8 * j + 4, beta_hi);
  }
}

void extrinsics(std::size_t steps, const float* p_half, const float* alpha, const float* beta,
                float* extrinsic) {
  // Each step's extrinsic value from the states before it and after it.
  for (std::size_t k = 0; k < steps; ++k) {
    const Four parity = negate(broadcast(p_half[k]), false, false, true, true);
    const Four e = load(alpha + 8 * k), o = load(alpha + 8 * k + 4);
    const Four lo = load(beta + 8 * (k + 1)), hi = load(beta + 8 * (k + 1) + 4);
    // Input 0 leaves states 2m with m even and 2m + 1 with m odd towards the low half.
    const Four same = parity + max4(e + lo, o + hi);
    const Four other = max4(o + lo, e + hi) - parity;
    extrinsic[k] = horizontal_max(alternate(same, other)) - horizontal_max(alternate(other, same));
  }
}

}  // namespace

void max_log_map_pass(std::size_t steps, const float* a_half, const float* p_half, const float* end_beta,
                      float* alpha, float* beta, float* extrinsic) {
  recursions(steps, a_half, p_half, end_beta, alpha, beta);
  extrinsics(steps, p_half, alpha, beta, extrinsic);
}

}  // namespace quillon::tools::channel
