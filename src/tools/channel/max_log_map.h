// SPDX-License-Identifier: GPL-3.0-or-later
// The max-log-MAP pass of the turbo code's 8-state constituent code, the
// decoder's inner loop, in 16-bit fixed point: the 8 state values of a step
// fill one 128-bit register, so that a step of a recursion is a shuffle, an
// addition and a maximum of small integers (the float version, four states a
// lane, was bound by the latency of float additions and maxima).
//
// Max-log-MAP is blind to the scale of its inputs, so the caller quantises
// the log-likelihood ratios of a block to integers at a scale of its choosing.
// Every addition saturates. Every 4 steps the state values are brought
// back below the previous step's largest, so the likely states stay within a
// few branch values of 0 and never reach the top of the 16-bit range; only
// states far less likely than the best can reach its bottom, where the
// saturation holds them.
//
// SSE2 (x86-64's baseline) by default; on processors with AVX2 or AVX-512
// (BW, VL), chosen at run time, both recursions in one 256-bit register
// (max_log_map_wide.h); plain C++ elsewhere: the same saturating operations
// on the same values, so the results are the same bits on every path.
#ifndef QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_
#define QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::channel {

// Bounds of the quantised inputs: a channel value (systematic or parity) and
// an extrinsic value. A step's branch value |a| + |p| stays within
// g = 2 kChannelLimit + kExtrinsicLimit, and the sums of an extrinsic value
// (a forward and a backward state value, at most 4 g each, and a branch
// value) within 2^15.
constexpr std::int16_t kChannelLimit = 1023;
constexpr std::int16_t kExtrinsicLimit = 1536;

// Values of the scratch space of a pass over `steps` steps.
constexpr std::size_t max_log_map_scratch_values(std::size_t steps) { return 24 * steps + 32; }

// Forward over `steps` steps from state 0 and backward from `end_beta` (the
// 8 state values after the tail, in branch units), with branch value
// (1-2u) a[k] + (1-2c) p[k] for input u and parity c: a is the systematic plus
// a priori value, p the parity value, both in quantised log-likelihood units
// (|a| <= kChannelLimit + kExtrinsicLimit, |p| <= kChannelLimit). Writes
// extrinsic[k] = (L(u_k) - a[k]) in the same units, clamped to
// +-kExtrinsicLimit. scratch holds max_log_map_scratch_values(steps) values.
void max_log_map_pass(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                      const std::int16_t* end_beta, std::int16_t* scratch, std::int16_t* extrinsic);

using MaxLogMapPass = void (*)(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                               const std::int16_t* end_beta, std::int16_t* scratch,
                               std::int16_t* extrinsic);

// The pass of one path ("avx512", "avx2", "sse2" or "portable") where this build and
// this processor can run it, else null: for the tests that compare the paths.
MaxLogMapPass max_log_map_pass_on(std::string_view path);

// Which path max_log_map_pass takes on this processor: "avx512", "avx2",
// "sse2" or "portable".
const char* max_log_map_path();

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_
