// SPDX-License-Identifier: GPL-3.0-or-later
// The max-log-MAP pass of the turbo code's 8-state constituent code, the
// decoder's inner loop, laid out as four-lane butterflies: from state 2m + x
// the input that feeds back a leads to state 4a + m, and the branch value is
// +-g[m] with g = (A+P, P-A, A-P, -A-P) for the half systematic-plus-a-priori
// value A and the half parity value P. SSE2 where the compiler has it, the
// same operations in the same order on plain floats elsewhere: the results
// are the same bits either way. (Eight states in one AVX2 register measured
// no faster: the steps are bound by the latency of the shuffles, which cross
// the register's halves there.)
#ifndef QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_
#define QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_

#include <cstddef>

namespace quillon::tools::channel {

// Forward over `steps` steps from state 0 and backward from `end_beta` (the
// 8 state values after the tail), writing extrinsic[k] = L(u_k) - 2 A_k.
// alpha and beta are scratch space of 8 (steps + 1) floats each.
void max_log_map_pass(std::size_t steps, const float* a_half, const float* p_half, const float* end_beta,
                      float* alpha, float* beta, float* extrinsic);

}  // namespace quillon::tools::channel

#endif  // QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_H_
