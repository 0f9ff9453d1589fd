// SPDX-License-Identifier: GPL-3.0-or-later
// Rate matching by puncturing or repetition, as a map from output positions to
// the input positions they carry: out[i] = in[map[i]]. The bits to drop or
// repeat are spread evenly over the stream by an error-accumulator walk
// (e_ini = N, e_plus = 2 N, e_minus = 2 |dN|). Turbo coded blocks keep their
// systematic bits and lose parity bits only, half from each encoder.
#ifndef QUILLON_TOOLS_CHANNEL_RATE_MATCHING_H_
#define QUILLON_TOOLS_CHANNEL_RATE_MATCHING_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::channel {

using PositionMap = std::vector<std::uint32_t>;

// out_bits positions drawn from the in_bits of one stream. REQUIRES: in_bits > 0.
PositionMap match_stream(std::size_t in_bits, std::size_t out_bits);

// The map of a TTI's coded bits: `code_blocks` turbo blocks of `block_bits`
// each when `turbo` (then punctured on parity bits only), else one stream.
// Returns an empty map when turbo puncturing would need more than every parity bit.
PositionMap match_tti(std::size_t coded_bits, std::size_t out_bits, bool turbo,
                      std::size_t code_blocks, std::size_t block_bits);

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_RATE_MATCHING_H_
