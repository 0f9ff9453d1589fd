// SPDX-License-Identifier: GPL-3.0-or-later
// The max-log-MAP pass with both recursions in one 256-bit register, built
// for AVX2 and for AVX-512 (BW, VL) processors; max_log_map.cc chooses among
// these and its own 128-bit pass at run time. Same contract and same bits
// as max_log_map_pass.
#ifndef QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_WIDE_H_
#define QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_WIDE_H_

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLON_MAX_LOG_MAP_WIDE 1

namespace quillon::channel {

// Only on a processor that has AVX2, and AVX-512 (BW, VL) for the second.
void max_log_map_pass_avx2(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                           const std::int16_t* end_beta, std::int16_t* scratch,
                           std::int16_t* extrinsic);
void max_log_map_pass_avx512(std::size_t steps, const std::int16_t* a, const std::int16_t* p,
                             const std::int16_t* end_beta, std::int16_t* scratch,
                             std::int16_t* extrinsic);

}  // namespace quillon::channel

#endif

#endif  // QUILLON_TOOLS_CHANNEL_MAX_LOG_MAP_WIDE_H_
