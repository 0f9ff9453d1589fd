// SPDX-License-Identifier: GPL-3.0-or-later
// The block interleavers of the dedicated channel, as maps out[i] = in[map[i]]:
// the first interleaver spreads a TTI over its F = TTI / 10 ms radio frames
// (F columns, permuted <0>, <0 1>, <0 2 1 3>, <0 4 2 6 1 5 3 7>), the second
// shuffles each radio frame over 30 columns with the inter-column permutation
// of the standard, dummy bits pruned.
#ifndef QUILLON_TOOLS_CHANNEL_INTERLEAVERS_H_
#define QUILLON_TOOLS_CHANNEL_INTERLEAVERS_H_

#include <cstddef>

#include "tools/channel/rate_matching.h"

namespace quillon::channel {

// REQUIRES: frames is 1, 2, 4 or 8 and divides bits. Frame f is out[f bits/F, (f+1) bits/F).
PositionMap first_interleaver(std::size_t bits, std::size_t frames);
PositionMap second_interleaver(std::size_t bits);

// a then b: out[i] = in[a[b[i]]], the map of applying `a` and then `b`.
PositionMap compose(const PositionMap& a, const PositionMap& b);

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_INTERLEAVERS_H_
