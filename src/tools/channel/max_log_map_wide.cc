// SPDX-License-Identifier: GPL-3.0-or-later
// The pass with both recursions in one 256-bit register: lanes 0-7 hold the
// forward recursion's state values after step k (in order), lanes 8-15 the
// backward recursion's before step steps - 1 - k (in the backward order).
// One byte shuffle, one addition and one maximum take both a step, since
// every shuffle and blend of a step stays within its 128-bit half; the
// 128-bit pass (max_log_map.cc) needs each twice. The operations and their
// order are those of the 128-bit pass, value for value, so the bits are too.
//
// The state values of both are stored as one array of 16 per step: entry i
// holds the forward values after i steps and the backward ones before step
// steps - i, so that the second half of the loop finds what it meets (the
// other recursion's values at its own step) in one entry.
#include "tools/channel/max_log_map_wide.h"

#if defined(QUILLON_MAX_LOG_MAP_WIDE)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tools/channel/max_log_map_lanes.h"

// Each build of the pass in a namespace of its own: the same names, built
// for different instructions (clang has its own pragma for a target region).

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace quillon::channel::wide_avx2 {
namespace {
#include "tools/channel/max_log_map_wide_kernel.h"
}  // namespace
}  // namespace quillon::channel::wide_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512bw,avx512vl")
#endif
#define QUILLON_MAX_LOG_MAP_WIDE_AVX512 1
namespace quillon::channel::wide_avx512 {
namespace {
#include "tools/channel/max_log_map_wide_kernel.h"
}  // namespace
}  // namespace quillon::channel::wide_avx512
#undef QUILLON_MAX_LOG_MAP_WIDE_AVX512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace quillon::channel {

void max_log_map_pass_avx2(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                           const std::int16_t* end_beta, std::int16_t* scratch,
                           std::int16_t* extrinsic) {
  wide_avx2::pass(steps, a, p, end_beta, scratch, extrinsic);
}

void max_log_map_pass_avx512(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                             const std::int16_t* end_beta, std::int16_t* scratch,
                             std::int16_t* extrinsic) {
  wide_avx512::pass(steps, a, p, end_beta, scratch, extrinsic);
}

}  // namespace quillon::channel

#endif  // QUILLON_MAX_LOG_MAP_WIDE
