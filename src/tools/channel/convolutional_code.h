// SPDX-License-Identifier: GPL-3.0-or-later
// The constraint length 9 convolutional codes of the dedicated channel: rate
// 1/2 (generators 561, 753 octal) and rate 1/3 (557, 663, 711), each block
// ended by 8 zero tail bits, and a soft-decision Viterbi decoder.
//
// Soft values are log-likelihood ratios log P(bit 0) / P(bit 1); the decoder
// keeps float path metrics for the 256 states and walks the trellis by
// butterflies, a loop of independent lanes that the compiler vectorizes.
#ifndef QUILLON_TOOLS_CHANNEL_CONVOLUTIONAL_CODE_H_
#define QUILLON_TOOLS_CHANNEL_CONVOLUTIONAL_CODE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/channel/crc.h"

namespace quillon::channel {

class ConvolutionalCode {
 public:
  // REQUIRES: outputs_per_bit is 2 or 3.
  explicit ConvolutionalCode(int outputs_per_bit);

  // n (K + 8) coded bits of the K bits of `block`, the outputs of each step together.
  Bits encode(const Bits& block) const;
  // The K = soft.size() / n - 8 most likely data bits. REQUIRES: soft.size() is
  // a multiple of n and at least 9 n.
  Bits decode(const std::vector<float>& soft);

 private:
  int outputs_;
  unsigned generators_[3];
  // For the 128 butterflies: +1 or -1 for each output bit (0 or 1) of the
  // step from state 2j to j with a 0 input, one row per generator (0 for a
  // third generator of rate 1/2); the other branches carry this word or its complement.
  alignas(64) float signs_[3][128];
  std::vector<std::uint8_t> decisions_;  // 256 per step: 1 when the odd predecessor won
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_CONVOLUTIONAL_CODE_H_
