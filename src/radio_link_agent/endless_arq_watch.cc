// SPDX-License-Identifier: GPL-3.0-or-later
#include "radio_link_agent/endless_arq_watch.h"

#include <numeric>

#include "common/diagnostics.h"

namespace quillon {

// Fully-persistent ARQ can loop for ever when the queued frames keep landing
// on hit pattern bytes. During idle passes only the pattern position (at most
// L / gcd(F, L) values for frames of F bytes and a pattern of L bytes) and the
// queue's timing (at most 4 configurations) change, so more idle passes in a
// row than 4 * L / gcd(F, L) repeat a state: the run can never finish.
std::uint64_t endless_arq_idle_pass_limit(std::int32_t frame_size_bits,
                                          std::int64_t pattern_length_bytes) {
  const auto length = static_cast<std::uint64_t>(pattern_length_bytes);
  const auto frame_bytes = static_cast<std::uint64_t>(frame_size_bits / 8);
  return 4 * (length / std::gcd(frame_bytes, length));
}

void EndlessArqWatch::fail() {
  fatal_error(
      "!!error in module %s: the frames waiting for retransmission can never pass the error "
      "pattern - fully-persistent ARQ cannot finish the run\n",
      "RADIO-LINK-AGENT");
}

}  // namespace quillon
