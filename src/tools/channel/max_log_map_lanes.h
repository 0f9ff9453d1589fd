// SPDX-License-Identifier: GPL-3.0-or-later
// The 8 state values of one trellis step as one 128-bit register (SSE2, or
// plain C++ where there is none), and the operations of the max-log-MAP
// pass on them: saturating additions, maxima and the fixed shuffles of the
// constituent code's trellis. Shared by the passes of max_log_map.cc and
// max_log_map_wide.cc, which must give the same bits.
#ifndef QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_LANES_H_
#define QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_LANES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/channel/max_log_map.h"

namespace quillon::channel::max_log_map_lanes {

using std::int16_t;

// Where a recursion starts from a single state, the others start this low:
// below any path from state 0 after the 3 steps that reach every state.
constexpr int16_t kUnreached = -16000;
// Every this many steps a recursion subtracts the previous step's largest
// state value.
constexpr std::size_t kNormaliseSteps = 4;

[[gnu::always_inline]] inline int16_t saturate(int value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// A step's extrinsic value from twice it (halved towards zero), clamped.
[[gnu::always_inline]] inline int16_t extrinsic_of(int twice) {
  return static_cast<int16_t>(std::clamp(twice / 2, -int{kExtrinsicLimit}, int{kExtrinsicLimit}));
}

#if defined(__SSE2__)

// The 8 states of a step, lane s holding state s.
struct Eight {
  __m128i v;
};
[[gnu::always_inline]] inline Eight operator+(Eight a, Eight b) {
  return {_mm_adds_epi16(a.v, b.v)};
}
[[gnu::always_inline]] inline Eight operator-(Eight a, Eight b) {
  return {_mm_subs_epi16(a.v, b.v)};
}
[[gnu::always_inline]] inline Eight max8(Eight a, Eight b) { return {_mm_max_epi16(a.v, b.v)}; }
[[gnu::always_inline]] inline Eight load(const int16_t* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
[[gnu::always_inline]] inline void store(int16_t* p, Eight a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
// Lanes I... of a: the compiler picks the instructions, one byte shuffle
// where the processor has them, a few 16-bit shuffles on SSE2.
using Lanes16 = std::int16_t __attribute__((vector_size(16)));
template <int... I>
[[gnu::always_inline]] inline Eight shuffle8(Eight a) {
  const Lanes16 v = reinterpret_cast<Lanes16>(a.v);
  return {reinterpret_cast<__m128i>(__builtin_shufflevector(v, v, I...))};
}
// {q0, q1, q2, q3, -q0, -q1, -q2, -q3}.
[[gnu::always_inline]] inline Eight with_negated_half(const int16_t* q) {
  const Eight v =
      shuffle8<0, 1, 2, 3, 0, 1, 2, 3>({_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))});
  const __m128i high = _mm_set_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
  return {_mm_subs_epi16(_mm_xor_si128(v.v, high), high)};
}
// The largest lane, in every lane.
[[gnu::always_inline]] inline Eight lane_max(Eight a) {
  __m128i m = _mm_max_epi16(a.v, _mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return {_mm_max_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)),
                                               _MM_SHUFFLE(2, 3, 0, 1)))};
}
// {p, -p, p, -p, -p, p, -p, p}: the parity's share of the branches of feedback 0.
[[gnu::always_inline]] inline Eight parity_signs(int16_t p) {
  const __m128i value = _mm_set1_epi16(p);
  const __m128i negative = _mm_set_epi16(0, -1, 0, -1, -1, 0, -1, 0);  // lanes 1, 3, 4, 6
  return {_mm_subs_epi16(_mm_xor_si128(value, negative), negative)};
}
// Lanes I... of a then b (lanes 8 to 15): a blend where the processor has them.
template <int... I>
[[gnu::always_inline]] inline Eight shuffle16(Eight a, Eight b) {
  const Lanes16 x = reinterpret_cast<Lanes16>(a.v), y = reinterpret_cast<Lanes16>(b.v);
  return {reinterpret_cast<__m128i>(__builtin_shufflevector(x, y, I...))};
}
[[gnu::always_inline]] inline Eight lanes(int16_t l0, int16_t l1, int16_t l2, int16_t l3,
                                          int16_t l4, int16_t l5, int16_t l6, int16_t l7) {
  return {_mm_set_epi16(l7, l6, l5, l4, l3, l2, l1, l0)};
}
// max(zero) - max(one), saturating.
[[gnu::always_inline]] inline int16_t max_difference(Eight zero, Eight one) {
  __m128i m = _mm_max_epi16(_mm_unpacklo_epi64(zero.v, one.v), _mm_unpackhi_epi64(zero.v, one.v));
  m = _mm_max_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  m = _mm_max_epi16(m, _mm_shufflelo_epi16(_mm_shufflehi_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)),
                                           _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i difference = _mm_subs_epi16(m, _mm_srli_si128(m, 8));
  return static_cast<int16_t>(_mm_extract_epi16(difference, 0));
}
// Half of max(in[2i]) - max(in[2i + 1]) - twice_a[i] (saturating, halved
// towards zero), clamped to +-kExtrinsicLimit, for the 8 steps i: the maxima of 16 vectors
// by three rounds of interleaving, 8 results a store.
[[gnu::always_inline]] inline void extrinsics8(const Eight (&in)[16], Eight twice_a, int16_t* out) {
  const __m128i limit = _mm_set1_epi16(kExtrinsicLimit);
  const __m128i twice_a_even[2] = {_mm_unpacklo_epi16(twice_a.v, twice_a.v),
                                   _mm_unpackhi_epi16(twice_a.v, twice_a.v)};
  __m128i halves[2];
  for (int half = 0; half < 2; ++half) {
    const Eight* v = in + 8 * half;
    __m128i w[4], x[2];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_max_epi16(_mm_unpacklo_epi16(v[2 * i].v, v[2 * i + 1].v),
                           _mm_unpackhi_epi16(v[2 * i].v, v[2 * i + 1].v));
    }
    for (int i = 0; i < 2; ++i) {
      x[i] = _mm_max_epi16(_mm_unpacklo_epi32(w[2 * i], w[2 * i + 1]),
                           _mm_unpackhi_epi32(w[2 * i], w[2 * i + 1]));
    }
    const __m128i y = _mm_max_epi16(_mm_unpacklo_epi64(x[0], x[1]), _mm_unpackhi_epi64(x[0], x[1]));
    // Even lanes: max(zero) - max(one) of the 4 steps.
    const __m128i d = _mm_subs_epi16(_mm_subs_epi16(y, _mm_srli_epi32(y, 16)), twice_a_even[half]);
    const __m128i halved = _mm_srai_epi16(_mm_subs_epi16(d, _mm_srai_epi16(d, 15)), 1);
    const __m128i clamped =
        _mm_min_epi16(_mm_max_epi16(halved, _mm_sub_epi16(_mm_setzero_si128(), limit)), limit);
    halves[half] = _mm_srai_epi32(_mm_slli_epi32(clamped, 16), 16);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(halves[0], halves[1]));
}
// The forward and the backward quads (see baseline_pass in max_log_map.cc) of 8 steps at a time.
[[gnu::always_inline]] inline std::size_t prepare_branches8(std::size_t steps, const int16_t* a,
                                                            const int16_t* p, int16_t* forward,
                                                            int16_t* backward) {
  std::size_t k = 0;
  for (; k + 8 <= steps; k += 8) {
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i x = _mm_adds_epi16(av, pv), y = _mm_subs_epi16(av, pv);
    const __m128i nx = _mm_subs_epi16(_mm_setzero_si128(), x),
                  ny = _mm_subs_epi16(_mm_setzero_si128(), y);
    // {x, -y, y, -x} and {x, -x, -y, y} of each step.
    const __m128i f1[2] = {_mm_unpacklo_epi16(x, ny), _mm_unpackhi_epi16(x, ny)};
    const __m128i f2[2] = {_mm_unpacklo_epi16(y, nx), _mm_unpackhi_epi16(y, nx)};
    const __m128i b1[2] = {_mm_unpacklo_epi16(x, nx), _mm_unpackhi_epi16(x, nx)};
    const __m128i b2[2] = {_mm_unpacklo_epi16(ny, y), _mm_unpackhi_epi16(ny, y)};
    __m128i* f = reinterpret_cast<__m128i*>(forward + 4 * k);
    __m128i* b = reinterpret_cast<__m128i*>(backward + 4 * k);
    for (int h = 0; h < 2; ++h) {
      _mm_storeu_si128(f + 2 * h, _mm_unpacklo_epi32(f1[h], f2[h]));
      _mm_storeu_si128(f + 2 * h + 1, _mm_unpackhi_epi32(f1[h], f2[h]));
      _mm_storeu_si128(b + 2 * h, _mm_unpacklo_epi32(b1[h], b2[h]));
      _mm_storeu_si128(b + 2 * h + 1, _mm_unpackhi_epi32(b1[h], b2[h]));
    }
  }
  return k;
}

#else

struct Eight {
  int16_t v[8];
};
[[gnu::always_inline]] inline Eight operator+(Eight a, Eight b) {
  Eight r;
  for (int i = 0; i < 8; ++i) r.v[i] = saturate(a.v[i] + b.v[i]);
  return r;
}
[[gnu::always_inline]] inline Eight operator-(Eight a, Eight b) {
  Eight r;
  for (int i = 0; i < 8; ++i) r.v[i] = saturate(a.v[i] - b.v[i]);
  return r;
}
[[gnu::always_inline]] inline Eight max8(Eight a, Eight b) {
  Eight r;
  for (int i = 0; i < 8; ++i) r.v[i] = std::max(a.v[i], b.v[i]);
  return r;
}
[[gnu::always_inline]] inline Eight load(const int16_t* p) {
  Eight r;
  std::copy(p, p + 8, r.v);
  return r;
}
[[gnu::always_inline]] inline void store(int16_t* p, Eight a) { std::copy(a.v, a.v + 8, p); }
[[gnu::always_inline]] inline Eight pick(Eight a, const int (&from)[8]) {
  Eight r;
  for (int i = 0; i < 8; ++i) r.v[i] = a.v[from[i]];
  return r;
}
template <int... I>
[[gnu::always_inline]] inline Eight shuffle8(Eight a) {
  return pick(a, {I...});
}
[[gnu::always_inline]] inline Eight lane_max(Eight a) {
  Eight r;
  std::fill(r.v, r.v + 8, *std::max_element(a.v, a.v + 8));
  return r;
}
[[gnu::always_inline]] inline Eight with_negated_half(const int16_t* q) {
  return {
      {q[0], q[1], q[2], q[3], saturate(-q[0]), saturate(-q[1]), saturate(-q[2]), saturate(-q[3])}};
}
[[gnu::always_inline]] inline Eight parity_signs(int16_t p) {
  const int16_t n = saturate(-p);
  return {{p, n, p, n, n, p, n, p}};
}
template <int... I>
[[gnu::always_inline]] inline Eight shuffle16(Eight a, Eight b) {
  Eight r;
  const int from[8] = {I...};
  for (int i = 0; i < 8; ++i) r.v[i] = from[i] < 8 ? a.v[from[i]] : b.v[from[i] - 8];
  return r;
}
[[gnu::always_inline]] inline Eight lanes(int16_t l0, int16_t l1, int16_t l2, int16_t l3,
                                          int16_t l4, int16_t l5, int16_t l6, int16_t l7) {
  return {{l0, l1, l2, l3, l4, l5, l6, l7}};
}
[[gnu::always_inline]] inline int16_t max_difference(Eight zero, Eight one) {
  return saturate(*std::max_element(zero.v, zero.v + 8) - *std::max_element(one.v, one.v + 8));
}
[[gnu::always_inline]] inline void extrinsics8(const Eight (&in)[16], Eight twice_a, int16_t* out) {
  for (int i = 0; i < 8; ++i)
    out[i] = extrinsic_of(saturate(max_difference(in[2 * i], in[2 * i + 1]) - twice_a.v[i]));
}
[[gnu::always_inline]] inline std::size_t prepare_branches8(std::size_t, const int16_t*,
                                                            const int16_t*, int16_t*, int16_t*) {
  return 0;
}

#endif

// The forward recursion keeps its states in order. The backward one keeps
// them as 0, 1, 2, 3, 6, 7, 4, 5, so that its branch values are four and
// their negations, like the forward ones.
// The even and the odd predecessors of states 4a + m, in order.
[[gnu::always_inline]] inline Eight evens(Eight a) { return shuffle8<0, 2, 4, 6, 0, 2, 4, 6>(a); }
[[gnu::always_inline]] inline Eight odds(Eight a) { return shuffle8<1, 3, 5, 7, 1, 3, 5, 7>(a); }
// The successors of the backward order's states by feedback 0 and 1, from
// states in the backward order.
[[gnu::always_inline]] inline Eight successors0(Eight b) {
  return shuffle8<0, 0, 1, 1, 3, 3, 2, 2>(b);
}
[[gnu::always_inline]] inline Eight successors1(Eight b) {
  return shuffle8<6, 6, 7, 7, 5, 5, 4, 4>(b);
}
// The same for states in order.
[[gnu::always_inline]] inline Eight ordered_successors0(Eight b) {
  return shuffle8<0, 0, 1, 1, 2, 2, 3, 3>(b);
}
[[gnu::always_inline]] inline Eight ordered_successors1(Eight b) {
  return shuffle8<6, 6, 7, 7, 4, 4, 5, 5>(b);
}
// Between the two orders (the one is its own inverse).
[[gnu::always_inline]] inline Eight reorder(Eight b) { return shuffle8<0, 1, 2, 3, 6, 7, 4, 5>(b); }
[[gnu::always_inline]] inline Eight reversed(Eight b) {
  return shuffle8<7, 6, 5, 4, 3, 2, 1, 0>(b);
}
// Input u = a ^ s2 ^ s3 of the branch from state s by feedback a. Forward,
// from states 2m (lane 4a + m of the even predecessors' sums) u is 0 in lanes
// 0, 2, 5 and 7, and 1 in the others; from states 2m + 1 the other way round.
[[gnu::always_inline]] inline Eight input0_forward(Eight even, Eight odd) {
  return shuffle16<0, 9, 2, 11, 12, 5, 14, 7>(even, odd);
}
// Backward, by feedback 0 from states 0, 1, 2, 3, 6, 7, 4, 5, u is 0 in lanes
// 0, 3, 5 and 6; by feedback 1 the other way round.
[[gnu::always_inline]] inline Eight input0_backward(Eight zero, Eight one) {
  return shuffle16<0, 9, 10, 3, 12, 5, 6, 15>(zero, one);
}

// out[0] and out[1]: the branches of inputs 0 and 1 of a step with parity
// value p, from the states before it (`now`, in order) and after it
// (`after`, in the backward order).
[[gnu::always_inline]] inline void inputs(Eight now, Eight after, int16_t p, Eight* out) {
  const Eight parity = parity_signs(p);
  const Eight feedback0 = now + ordered_successors0(after) + parity;
  const Eight feedback1 = now + ordered_successors1(after) - parity;
  // Input u = a ^ s2 ^ s3: states 1, 2, 5 and 6 take input 0 with feedback 1.
  out[0] = shuffle16<0, 9, 10, 3, 4, 13, 14, 7>(feedback0, feedback1);
  out[1] = shuffle16<0, 9, 10, 3, 4, 13, 14, 7>(feedback1, feedback0);
}

}  // namespace quillon::channel::max_log_map_lanes

#endif  // QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_LANES_H_
