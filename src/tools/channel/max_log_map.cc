// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/max_log_map.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// An AVX2 variant, chosen at run time, where the compiler can build one.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLON_CHANNEL_AVX2 1
#include <immintrin.h>
#else
#define QUILLON_CHANNEL_AVX2 0
#endif

namespace quillon::tools::channel {

namespace {

constexpr float kMinusInfinity = -1e30f;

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
    const Four base = lane0(next_lo);
    even = evens(next_lo, next_hi) - base;
    odd = odds(next_lo, next_hi) - base;
    store(alpha + 8 * (k + 1), even);
    store(alpha + 8 * (k + 1) + 4, odd);

    const std::size_t j = steps - 1 - k;
    const Four h = branch_values(a_half[j], p_half[j]);
    const Four beta_even = max4(beta_lo + h, beta_hi - h);
    const Four beta_odd = max4(beta_lo - h, beta_hi + h);
    const Four new_lo = low_pairs(beta_even, beta_odd), new_hi = high_pairs(beta_even, beta_odd);
    const Four beta_base = lane0(new_lo);
    beta_lo = new_lo - beta_base;
    beta_hi = new_hi - beta_base;
    store(beta + 8 * j, beta_lo);
    store(beta + 8 * j + 4, beta_hi);
  }
}

#if QUILLON_CHANNEL_AVX2
// Signed copies of A plus signed copies of P, lane by lane: each lane the
// branch value +-g[m] that the lane's state needs.
__attribute__((target("avx2"))) inline __m256 branches_avx2(float a, float p, __m256 a_signs, __m256 p_signs) {
  return _mm256_add_ps(_mm256_xor_ps(_mm256_set1_ps(a), a_signs), _mm256_xor_ps(_mm256_set1_ps(p), p_signs));
}

// The same recursions with all eight states in one AVX2 register: the same
// operations on the same values in the same order, so the same bits. The
// forward states stay [even | odd]: lane i computes state 2i (i < 4) or
// 2i - 7 from m = that state & 3, so no shuffle follows the maximum; the
// backward states stay in order, lane s computing state s from m = s / 2.
__attribute__((target("avx2"))) void recursions_avx2(std::size_t steps, const float* a_half,
                                                     const float* p_half, const float* end_beta,
                                                     float* alpha, float* beta) {
  const int n = INT32_MIN;
  // Forward: lanes hold states 0 2 4 6 1 3 5 7, m = 0 2 0 2 1 3 1 3, sign + + - - + + - -;
  // g[m] = (A+P, P-A, A-P, -A-P) for m = 0 1 2 3.
  const __m256i from_even = _mm256_setr_epi32(0, 2, 0, 2, 1, 3, 1, 3);
  const __m256i from_odd = _mm256_setr_epi32(4, 6, 4, 6, 5, 7, 5, 7);
  const __m256 forward_a = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, n, n, n, n, 0, 0));
  const __m256 forward_p = _mm256_castsi256_ps(_mm256_setr_epi32(0, n, n, 0, 0, n, n, 0));
  // Backward: lane s holds state s, m = 0 0 1 1 2 2 3 3, sign + - + - + - + -.
  const __m256i from_low = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i from_high = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  const __m256 backward_a = _mm256_castsi256_ps(_mm256_setr_epi32(0, n, n, 0, 0, n, n, 0));
  const __m256 backward_p = _mm256_castsi256_ps(_mm256_setr_epi32(0, n, 0, n, n, 0, n, 0));
  const __m256i first = _mm256_setzero_si256();
  __m256 states = _mm256_setr_ps(0.0f, kMinusInfinity, kMinusInfinity, kMinusInfinity, kMinusInfinity,
                                 kMinusInfinity, kMinusInfinity, kMinusInfinity);  // [even | odd]
  __m256 after = _mm256_loadu_ps(end_beta);                                       // in order
  _mm256_storeu_ps(alpha, states);
  _mm256_storeu_ps(beta + 8 * steps, after);
  for (std::size_t k = 0; k < steps; ++k) {
    const __m256 g = branches_avx2(a_half[k], p_half[k], forward_a, forward_p);
    const __m256 even = _mm256_permutevar8x32_ps(states, from_even);
    const __m256 odd = _mm256_permutevar8x32_ps(states, from_odd);
    const __m256 next = _mm256_max_ps(_mm256_add_ps(even, g), _mm256_sub_ps(odd, g));
    states = _mm256_sub_ps(next, _mm256_permutevar8x32_ps(next, first));
    _mm256_storeu_ps(alpha + 8 * (k + 1), states);

    const std::size_t j = steps - 1 - k;
    const __m256 h = branches_avx2(a_half[j], p_half[j], backward_a, backward_p);
    const __m256 low = _mm256_permutevar8x32_ps(after, from_low);
    const __m256 high = _mm256_permutevar8x32_ps(after, from_high);
    const __m256 before = _mm256_max_ps(_mm256_add_ps(low, h), _mm256_sub_ps(high, h));
    after = _mm256_sub_ps(before, _mm256_permutevar8x32_ps(before, first));
    _mm256_storeu_ps(beta + 8 * j, after);
  }
}
#endif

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
#if QUILLON_CHANNEL_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    recursions_avx2(steps, a_half, p_half, end_beta, alpha, beta);
    extrinsics(steps, p_half, alpha, beta, extrinsic);
    return;
  }
#endif
  max_log_map_pass_portable(steps, a_half, p_half, end_beta, alpha, beta, extrinsic);
}

void max_log_map_pass_portable(std::size_t steps, const float* a_half, const float* p_half,
                               const float* end_beta, float* alpha, float* beta, float* extrinsic) {
  recursions(steps, a_half, p_half, end_beta, alpha, beta);
  extrinsics(steps, p_half, alpha, beta, extrinsic);
}

}  // namespace quillon::tools::channel
