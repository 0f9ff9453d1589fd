// SPDX-License-Identifier: GPL-3.0-or-later
// The body of max_log_map_wide.cc's pass, included there once for each
// instruction set inside its own namespace and target region (hence no
// include guard), so that AVX2 and AVX-512 processors each run it built for
// their own instructions. It expects <immintrin.h>, <cstring> and
// max_log_map_lanes.h included before, and QUILLON_MAX_LOG_MAP_WIDE_AVX512
// defined for the AVX-512 build (GCC's target regions do not define the
// instruction sets' own macros).

using namespace max_log_map_lanes;
using std::int16_t;

// The two recursions' 8 states each.
struct Both {
  __m256i v;
};
[[gnu::always_inline]] inline Both operator+(Both a, Both b) {
  return {_mm256_adds_epi16(a.v, b.v)};
}
[[gnu::always_inline]] inline Both operator-(Both a, Both b) {
  return {_mm256_subs_epi16(a.v, b.v)};
}
[[gnu::always_inline]] inline Both max16(Both a, Both b) { return {_mm256_max_epi16(a.v, b.v)}; }
[[gnu::always_inline]] inline Both load_both(const int16_t* p) {
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(p))};
}
[[gnu::always_inline]] inline void store_both(int16_t* p, Both a) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), a.v);
}
using Lanes32 = std::int16_t __attribute__((vector_size(32)));
// Lanes I... of a.
template <int... I>
[[gnu::always_inline]] inline Both shuffle(Both a) {
  const Lanes32 v = reinterpret_cast<Lanes32>(a.v);
  return {reinterpret_cast<__m256i>(__builtin_shufflevector(v, v, I...))};
}
// The lanes of a, but for those of input 0's branches of the second sums
// of a step (below) from b: forward lanes 1, 3, 4, 6 (input0_forward) and
// backward lanes 1, 2, 4, 7 (input0_backward).
[[gnu::always_inline]] inline Both input0(Both a, Both b) {
#if defined(QUILLON_MAX_LOG_MAP_WIDE_AVX512)
  return {_mm256_mask_blend_epi16(0x965a, a.v, b.v)};  // one instruction, any register
#else
  const Lanes32 x = reinterpret_cast<Lanes32>(a.v), y = reinterpret_cast<Lanes32>(b.v);
  return {reinterpret_cast<__m256i>(
      __builtin_shufflevector(x, y, 0, 17, 2, 19, 20, 5, 22, 7, 8, 25, 26, 11, 28, 13, 14, 31))};
#endif
}
// The largest lane of each half, in every lane of that half.
[[gnu::always_inline]] inline Both half_max(Both a) {
  __m256i m = _mm256_max_epi16(a.v, _mm256_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm256_max_epi16(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m256i swapped = _mm256_shuffle_epi8(
      m, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,  //
                          2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  return {_mm256_max_epi16(m, swapped)};
}
__m128i reversed8(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

// Per step k, xy[4k...] holds x = a + p and y = a - p of step k and of step
// steps - 1 - k: the two recursions' k-th steps.
void prepare_branches(std::size_t steps, const int16_t* a, const int16_t* p, int16_t* xy) {
  std::size_t k = 0;
  for (; k + 8 <= steps; k += 8) {
    const std::size_t low = steps - 8 - k;
    const __m128i af = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i pf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i ab = reversed8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + low)));
    const __m128i pb = reversed8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + low)));
    const __m128i xf = _mm_adds_epi16(af, pf), yf = _mm_subs_epi16(af, pf);
    const __m128i xb = _mm_adds_epi16(ab, pb), yb = _mm_subs_epi16(ab, pb);
    const __m128i f[2] = {_mm_unpacklo_epi16(xf, yf), _mm_unpackhi_epi16(xf, yf)};
    const __m128i b[2] = {_mm_unpacklo_epi16(xb, yb), _mm_unpackhi_epi16(xb, yb)};
    __m128i* out = reinterpret_cast<__m128i*>(xy + 4 * k);
    for (int h = 0; h < 2; ++h) {
      _mm_storeu_si128(out + 2 * h, _mm_unpacklo_epi32(f[h], b[h]));
      _mm_storeu_si128(out + 2 * h + 1, _mm_unpackhi_epi32(f[h], b[h]));
    }
  }
  for (; k < steps; ++k) {
    const std::size_t j = steps - 1 - k;
    const int16_t values[4] = {saturate(a[k] + p[k]), saturate(a[k] - p[k]), saturate(a[j] + p[j]),
                               saturate(a[j] - p[j])};
    std::memcpy(xy + 4 * k, values, sizeof values);
  }
}

// The branch values of the two recursions' k-th steps from xy + 4 k: the
// forward {x, -y, y, -x} and their negations, the backward {x, -x, -y, y}
// and theirs. |x|, |y| < 2^15, so the sign changes are exact.
[[gnu::always_inline]] inline Both branch_values(const int16_t* xy) {
  std::int64_t four;
  std::memcpy(&four, xy, sizeof four);
  const __m256i picked = _mm256_shuffle_epi8(
      _mm256_set1_epi64x(four), _mm256_setr_epi8(0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3, 0, 1,  //
                                                 4, 5, 4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7));
  return {_mm256_sign_epi16(
      picked, _mm256_setr_epi16(1, -1, 1, -1, -1, 1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1))};
}

// Per state before the two recursions' k-th steps (from xy + 4 k), the
// larger of the branch values its two branches add: forward states 2m and
// 2m + 1 add +-(the m-th of {x, -y, y, -x}), so |x|, |x|, |y|, |y|, |y|, |y|,
// |x|, |x|; backward, in its order, |x|, |y|, |y|, |x|, |y|, |x|, |x|, |y|.
// The largest state value after the step is the largest of the states'
// values plus these (the additions saturate alike), so it is known a step
// early, off the recursion's chain of dependent instructions.
[[gnu::always_inline]] inline Both best_branches(const int16_t* xy) {
  std::int64_t four;
  std::memcpy(&four, xy, sizeof four);
  return {_mm256_abs_epi16(_mm256_shuffle_epi8(
      _mm256_set1_epi64x(four), _mm256_setr_epi8(0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1,  //
                                                 4, 5, 6, 7, 6, 7, 4, 5, 6, 7, 4, 5, 4, 5, 6, 7)))};
}

// extrinsics8 of max_log_map_lanes.h on both halves: of the 8 steps of each.
[[gnu::always_inline]] inline Both extrinsics8(const Both (&in)[16], Both twice_a) {
  const __m256i limit = _mm256_set1_epi16(kExtrinsicLimit);
  const __m256i twice_a_even[2] = {_mm256_unpacklo_epi16(twice_a.v, twice_a.v),
                                   _mm256_unpackhi_epi16(twice_a.v, twice_a.v)};
  __m256i halves[2];
  for (int half = 0; half < 2; ++half) {
    const Both* v = in + 8 * half;
    __m256i w[4], x[2];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm256_max_epi16(_mm256_unpacklo_epi16(v[2 * i].v, v[2 * i + 1].v),
                              _mm256_unpackhi_epi16(v[2 * i].v, v[2 * i + 1].v));
    }
    for (int i = 0; i < 2; ++i) {
      x[i] = _mm256_max_epi16(_mm256_unpacklo_epi32(w[2 * i], w[2 * i + 1]),
                              _mm256_unpackhi_epi32(w[2 * i], w[2 * i + 1]));
    }
    const __m256i y =
        _mm256_max_epi16(_mm256_unpacklo_epi64(x[0], x[1]), _mm256_unpackhi_epi64(x[0], x[1]));
    const __m256i d =
        _mm256_subs_epi16(_mm256_subs_epi16(y, _mm256_srli_epi32(y, 16)), twice_a_even[half]);
    const __m256i halved = _mm256_srai_epi16(_mm256_subs_epi16(d, _mm256_srai_epi16(d, 15)), 1);
    const __m256i clamped = _mm256_min_epi16(
        _mm256_max_epi16(halved, _mm256_sub_epi16(_mm256_setzero_si256(), limit)), limit);
    halves[half] = _mm256_srai_epi32(_mm256_slli_epi32(clamped, 16), 16);
  }
  return {_mm256_packs_epi32(halves[0], halves[1])};
}

// The loop of max_log_map.cc's Recursions, both recursions a step at once.
class WideRecursions {
 public:
  WideRecursions(std::size_t steps, const int16_t* a, const int16_t* p, const int16_t* xy,
                 int16_t* states, int16_t* extrinsic)
      : steps_(steps), a_(a), p_(p), xy_(xy), states_(states), extrinsic_(extrinsic) {}

  [[gnu::always_inline]] void run(const int16_t* end_beta) {
    const Eight alpha0 = lanes(0, kUnreached, kUnreached, kUnreached, kUnreached, kUnreached,
                               kUnreached, kUnreached);
    state_ = {_mm256_set_m128i(reorder(load(end_beta)).v, alpha0.v)};
    store_both(states_, state_);
    const std::size_t split = std::min(steps_, (steps_ + 15) / 16 * 8);
    std::size_t k = 0;
    for (; k + kNormaliseSteps <= split; k += kNormaliseSteps) {
#pragma GCC unroll 4
      for (std::size_t i = 0; i < kNormaliseSteps; ++i) step(k + i, i, nullptr);
    }
    for (; k < split; ++k) step(k, k % kNormaliseSteps, nullptr);
    const std::size_t met = k;
    Both sums[16];
    for (; k + 8 <= steps_; k += 8) {
#pragma GCC unroll 8
      for (std::size_t i = 0; i < 8; ++i) step(k + i, i % kNormaliseSteps, sums + 2 * i);
      // The backward steps went from steps - 1 - k down to low.
      const std::size_t low = steps_ - 8 - k;
      const __m128i a_forward = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_ + k));
      const __m128i a_backward =
          reversed8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a_ + low)));
      const Both a_both = {_mm256_set_m128i(a_backward, a_forward)};
      const Both out = extrinsics8(sums, a_both + a_both);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(extrinsic_ + k), _mm256_castsi256_si128(out.v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(extrinsic_ + low),
                       reversed8(_mm256_extracti128_si256(out.v, 1)));
    }
    const std::size_t reached = k;
    for (; k < steps_; ++k) step(k, k % kNormaliseSteps, nullptr);
    // As in max_log_map.cc: the steps the halves' sums did not cover.
    from_stored(reached, steps_);
    from_stored(0, steps_ - reached);
    from_stored(steps_ - met, met);
  }

 private:
  // The k-th step of both: forward states 4a + m from 2m (branch g) and
  // 2m + 1 (-g), backward states s from s / 2 (feedback 0, h) and 4 + s / 2
  // (-h), in the lane orders of max_log_map_lanes.h. The step of phase
  // kNormaliseSteps - 1 (k modulo kNormaliseSteps; every such step follows
  // one of the phase before) subtracts the previous step's largest values.
  [[gnu::always_inline]] void step(std::size_t k, std::size_t phase, Both* sums_out) {
    if (phase == kNormaliseSteps - 2) next_largest_ = half_max(state_ + best_branches(xy_ + 4 * k));
    const Both g = branch_values(xy_ + 4 * k);
    const Both first = shuffle<0, 2, 4, 6, 0, 2, 4, 6, 8, 8, 9, 9, 11, 11, 10, 10>(state_) + g;
    const Both second = shuffle<1, 3, 5, 7, 1, 3, 5, 7, 14, 14, 15, 15, 13, 13, 12, 12>(state_) - g;
    if (sums_out != nullptr) {
      // The entry of the step steps - 1 - k holds what both meet, each in
      // the other's half: swap the halves and bring each to the other order.
      const __m256i met = _mm256_permutevar8x32_epi32(load_both(states_ + 16 * (steps_ - 1 - k)).v,
                                                      _mm256_setr_epi32(4, 5, 7, 6, 0, 1, 3, 2));
      const Both first_sums = first + Both{met}, second_sums = second + Both{met};
      sums_out[0] = input0(first_sums, second_sums);
      sums_out[1] = input0(second_sums, first_sums);
    }
    const Both next = max16(first, second);
    state_ = phase == kNormaliseSteps - 1 ? next - next_largest_ : next;
    store_both(states_ + 16 * (k + 1), state_);
  }
  // The extrinsic values of steps [from, to) from the stored state values.
  void from_stored(std::size_t from, std::size_t to) {
    Eight both[2];
    for (std::size_t s = from; s < to; ++s) {
      inputs(load(states_ + 16 * s), load(states_ + 16 * (steps_ - 1 - s) + 8), p_[s], both);
      extrinsic_[s] = extrinsic_of(max_difference(both[0], both[1]));
    }
  }

  std::size_t steps_;
  const int16_t *a_, *p_, *xy_;
  int16_t *states_, *extrinsic_;
  Both state_;
  Both next_largest_;  // of the states after the step of phase kNormaliseSteps - 2
};

void pass(std::size_t steps, const int16_t* a, const int16_t* p, const int16_t* end_beta,
          int16_t* scratch, int16_t* extrinsic) {
  int16_t* xy = scratch;
  // 16 values an entry, on 32-byte boundaries.
  const std::uintptr_t after_xy = reinterpret_cast<std::uintptr_t>(scratch + 4 * steps);
  int16_t* states = scratch + 4 * steps + ((32 - after_xy % 32) % 32) / sizeof(int16_t);
  prepare_branches(steps, a, p, xy);
  WideRecursions(steps, a, p, xy, states, extrinsic).run(end_beta);
}
