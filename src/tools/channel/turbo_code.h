// SPDX-License-Identifier: GPL-3.0-or-later
// The rate 1/3 turbo code of the dedicated channel: two 8-state recursive
// systematic encoders (feedback 1+D^2+D^3, forward 1+D+D^3) joined by the UMTS
// internal interleaver, each terminated by 3 tail steps. The coded block is
// x1 z1 z'1 ... xK zK z'K, then the tails x z x z x z of the first encoder and
// x' z' x' z' x' z' of the second: 3 K + 12 bits.
//
// The decoder iterates two constituent MAP decoders, max-log (the default) or
// log-MAP, on log-likelihood ratios log P(0) / P(1). Max-log-MAP runs in
// 16-bit fixed point (max_log_map.h) on the block's values quantised at a
// scale of the block's own; log-MAP, whose correction term depends on the
// scale, in float on the 8 trellis states as a small fixed array per step. An
// optional check (the CRC) after each iteration stops it early.
#ifndef QUILLON_TOOLS_CHANNEL_TURBO_CODE_H_
#define QUILLON_TOOLS_CHANNEL_TURBO_CODE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/channel/crc.h"

namespace quillon::channel {

// The UMTS turbo code internal interleaver of a block of K bits (40 <= K <=
// 5114): the interleaved block's bit i is the input's bit result[i].
const std::vector<int>& turbo_interleaver(std::size_t block_bits);

struct TurboDecoderSettings {
  int iterations = 8;
  bool log_map = false;  // log-MAP instead of max-log-MAP
};

class TurboCode {
 public:
  // Encodes a block of 40 to 5114 bits.
  static Bits encode(const Bits& block);

  // Decodes 3 K + 12 soft values. `done`, when given, sees the hard decisions
  // after each iteration and stops the decoder by returning true. Returns the
  // number of iterations run.
  int decode(const std::vector<float>& soft, const TurboDecoderSettings& settings, Bits* decoded,
             const std::function<bool(const Bits&)>& done = {});

 private:
  // One constituent decoder: from the systematic, a priori and parity values
  // of K steps and the 6 tail values, the extrinsic values of the K bits.
  void constituent(std::size_t steps, const float* systematic, const float* apriori,
                   const float* parity, const float* tail, float* extrinsic);
  int decode_log_map(const std::vector<float>& soft, int iterations, Bits* decoded,
                     const std::function<bool(const Bits&)>& done);
  int decode_max_log(const std::vector<float>& soft, int iterations, Bits* decoded,
                     const std::function<bool(const Bits&)>& done);

  std::vector<float> alpha_;  // 8 per step
  std::vector<float> systematic_[2], parity_[2], apriori_, extrinsic_, total_;
  std::vector<float> gamma_[2];  // per step: the two distinct branch values
  // The fixed-point decoder's: quantised inputs, per step.
  std::vector<std::int16_t> q_soft_, q_systematic_[2], q_parity_[2], q_a_, q_extrinsic_[2];
  std::vector<std::int16_t> q_scratch_;             // the pass's
  std::vector<std::uint16_t> q_order_, q_inverse_;  // the interleaver and its inverse (K < 2^16)
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_TURBO_CODE_H_
