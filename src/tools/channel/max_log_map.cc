// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/max_log_map.h"

#include "tools/channel/max_log_map_lanes.h"
#include "tools/channel/max_log_map_wide.h"

namespace quillon::channel {

namespace {

using namespace max_log_map_lanes;
using std::int16_t;

// The forward and the backward recursions, and the extrinsic values. The
// two recursions are independent chains of dependent steps: walking both in
// one loop lets the processor overlap them. Every kNormaliseSteps steps each
// subtracts the previous step's largest value, found off the chain: the
// likely states stay near 0 and only unlikely ones can reach the saturation
// below. The first half of the loop stores the state values; in the second
// half each recursion meets the other's stored values, and the sums of its
// own step give the extrinsic values there (a few steps in the middle are
// left to the stored values alone).
class Recursions {
 public:
  Recursions(std::size_t steps, const int16_t* a, const int16_t* p, const int16_t* forward_quads,
             const int16_t* backward_quads, int16_t* alpha, int16_t* beta, int16_t* extrinsic)
      : steps_(steps), a_(a), p_(p), forward_quads_(forward_quads), backward_quads_(backward_quads),
        alpha_(alpha), beta_(beta), extrinsic_(extrinsic) {}

  [[gnu::always_inline]] void run(const int16_t* end_beta) {
    state_a_ = lanes(0, kUnreached, kUnreached, kUnreached, kUnreached, kUnreached, kUnreached, kUnreached);
    state_b_ = reorder(load(end_beta));
    store(alpha_, state_a_);
    store(beta_ + 8 * steps_, state_b_);
    // A multiple of 8 steps, at least half of them.
    const std::size_t split = std::min(steps_, (steps_ + 15) / 16 * 8);
    std::size_t k = 0;
    for (; k + kNormaliseSteps <= split; k += kNormaliseSteps) {
#pragma GCC unroll 4
      for (std::size_t i = 0; i < kNormaliseSteps; ++i) {
        const bool normalise = i == kNormaliseSteps - 1;
        forward(k + i, normalise, nullptr);
        backward(steps_ - 1 - k - i, normalise, nullptr);
      }
    }
    for (; k < split; ++k) {
      const bool normalise = k % kNormaliseSteps == kNormaliseSteps - 1;
      forward(k, normalise, nullptr);
      backward(steps_ - 1 - k, normalise, nullptr);
    }
    const std::size_t met = k;  // the halves' extrinsic values start here
    Eight forward_inputs[16], backward_inputs[16];
    for (; k + 8 <= steps_; k += 8) {
      // k is a multiple of 8: the same steps normalise as in the first half.
#pragma GCC unroll 8
      for (std::size_t i = 0; i < 8; ++i) {
        const bool normalise = i % kNormaliseSteps == kNormaliseSteps - 1;
        forward(k + i, normalise, forward_inputs + 2 * i);
        backward(steps_ - 1 - k - i, normalise, backward_inputs + 2 * i);
      }
      const Eight a_forward = load(a_ + k);
      extrinsics8(forward_inputs, a_forward + a_forward, extrinsic_ + k);
      // The backward steps went from steps - 1 - k down.
      const std::size_t low = steps_ - 8 - k;
      const Eight a_backward = reversed(load(a_ + low));
      int16_t out[8];
      extrinsics8(backward_inputs, a_backward + a_backward, out);
      store(extrinsic_ + low, reversed(load(out)));
    }
    const std::size_t reached = k;
    for (; k < steps_; ++k) {
      const bool normalise = k % kNormaliseSteps == kNormaliseSteps - 1;
      forward(k, normalise, nullptr);
      backward(steps_ - 1 - k, normalise, nullptr);
    }
    // The rest from the stored values: the last few steps of each half,
    // [reached, steps) and [0, steps - reached), and the middle the halves
    // did not reach, [steps - met, met).
    const auto from_stored = [&](std::size_t from, std::size_t to) {
      Eight both[2];
      for (std::size_t step = from; step < to; ++step) {
        inputs(load(alpha_ + 8 * step), load(beta_ + 8 * (step + 1)), p_[step], both);
        extrinsic_[step] = extrinsic_of(max_difference(both[0], both[1]));
      }
    };
    from_stored(reached, steps_);
    from_stored(0, steps_ - reached);
    from_stored(steps_ - met, met);
  }

 private:
  // States 4a + m from states 2m (branch g) and 2m + 1 (branch -g).
  [[gnu::always_inline]] void forward(std::size_t k, bool normalise, Eight* inputs_out) {
    const Eight g = with_negated_half(forward_quads_ + 4 * k);
    const Eight even = evens(state_a_) + g, odd = odds(state_a_) - g;
    if (inputs_out != nullptr) {
      const Eight after = reorder(load(beta_ + 8 * (k + 1)));
      const Eight even_sums = even + after, odd_sums = odd + after;
      inputs_out[0] = input0_forward(even_sums, odd_sums);
      inputs_out[1] = input0_forward(odd_sums, even_sums);
    }
    const Eight next = max8(even, odd);
    state_a_ = normalise ? next - lane_max(state_a_) : next;
    store(alpha_ + 8 * (k + 1), state_a_);
  }
  // States s from states m = s / 2 (feedback 0, branch h) and 4 + m (branch -h).
  [[gnu::always_inline]] void backward(std::size_t j, bool normalise, Eight* inputs_out) {
    const Eight h = with_negated_half(backward_quads_ + 4 * j);
    const Eight zero = successors0(state_b_) + h, one = successors1(state_b_) - h;
    if (inputs_out != nullptr) {
      const Eight before = reorder(load(alpha_ + 8 * j));
      const Eight zero_sums = zero + before, one_sums = one + before;
      inputs_out[0] = input0_backward(zero_sums, one_sums);
      inputs_out[1] = input0_backward(one_sums, zero_sums);
    }
    const Eight previous = max8(zero, one);
    state_b_ = normalise ? previous - lane_max(state_b_) : previous;
    store(beta_ + 8 * j, state_b_);
  }

  std::size_t steps_;
  const int16_t *a_, *p_, *forward_quads_, *backward_quads_;
  int16_t *alpha_, *beta_, *extrinsic_;
  Eight state_a_, state_b_;
};

// The 128-bit pass: branches of 8 values a step, then the state values of
// both recursions, 8 a step each.
void baseline_pass(std::size_t steps, const int16_t* a, const int16_t* p, const int16_t* end_beta,
                   int16_t* scratch, int16_t* extrinsic) {
  // Per step, with x = a + p and y = a - p: the forward branch values are
  // {x, -y, y, -x} and their negations, the backward ones {x, -x, -y, y}
  // and theirs.
  int16_t* forward = scratch;
  int16_t* backward = forward + 4 * steps;
  int16_t* alpha = backward + 4 * steps;
  int16_t* beta = alpha + 8 * (steps + 1);
  for (std::size_t k = prepare_branches8(steps, a, p, forward, backward); k < steps; ++k) {
    const int16_t x = saturate(a[k] + p[k]), y = saturate(a[k] - p[k]);
    const int16_t nx = saturate(-x), ny = saturate(-y);
    const int16_t f[4] = {x, ny, y, nx}, b[4] = {x, nx, ny, y};
    std::copy(f, f + 4, forward + 4 * k);
    std::copy(b, b + 4, backward + 4 * k);
  }
  Recursions(steps, a, p, forward, backward, alpha, beta, extrinsic).run(end_beta);
}

bool has_avx2() {
#if defined(QUILLON_MAX_LOG_MAP_WIDE)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool has_avx512() {
#if defined(QUILLON_MAX_LOG_MAP_WIDE)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

MaxLogMapPass chosen_pass() {
#if defined(QUILLON_MAX_LOG_MAP_WIDE)
  if (has_avx512()) return max_log_map_pass_avx512;
  if (has_avx2()) return max_log_map_pass_avx2;
#endif
  return baseline_pass;
}

}  // namespace

void max_log_map_pass(std::size_t steps, const int16_t* a, const int16_t* p,
                      const int16_t* end_beta, int16_t* scratch, int16_t* extrinsic) {
  static const MaxLogMapPass chosen = chosen_pass();
  chosen(steps, a, p, end_beta, scratch, extrinsic);
}

MaxLogMapPass max_log_map_pass_on(std::string_view path) {
#if defined(__SSE2__)
  const char* baseline = "sse2";
#else
  const char* baseline = "portable";
#endif
  if (path == baseline) return baseline_pass;
#if defined(QUILLON_MAX_LOG_MAP_WIDE)
  if (path == "avx512" && has_avx512()) return max_log_map_pass_avx512;
  if (path == "avx2" && has_avx2()) return max_log_map_pass_avx2;
#endif
  return nullptr;
}

const char* max_log_map_path() {
#if defined(__SSE2__)
  return has_avx512() ? "avx512" : has_avx2() ? "avx2" : "sse2";
#else
  return "portable";
#endif
}

}  // namespace quillon::channel
