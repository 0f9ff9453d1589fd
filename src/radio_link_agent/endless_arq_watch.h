// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over fully-persistent ARQ: it ends the run once the frames waiting
// for retransmission can never pass the error pattern.
#ifndef QUILLON_RADIO_LINK_AGENT_ENDLESS_ARQ_WATCH_H_
#define QUILLON_RADIO_LINK_AGENT_ENDLESS_ARQ_WATCH_H_

#include <cstdint>

namespace quillon {

// The most idle passes in a row (hit retransmissions and waiting dummy
// frames) that fully-persistent ARQ makes with frames of `frame_size_bits`
// over a pattern of `pattern_length_bytes` bytes before the run is known to
// never finish: one more ends the run.
std::uint64_t endless_arq_idle_pass_limit(std::int32_t frame_size_bits,
                                          std::int64_t pattern_length_bytes);

class EndlessArqWatch {
 public:
  // Starts watching: frames of `frame_size_bits` bits over a pattern of
  // `pattern_length_bytes` bytes. Unarmed, the watch only counts.
  void arm(std::int32_t frame_size_bits, std::int64_t pattern_length_bytes) {
    idle_pass_limit_ = endless_arq_idle_pass_limit(frame_size_bits, pattern_length_bytes);
    armed_ = true;
  }

  // Counts one pass of the main loop; an idle pass changed nothing but the
  // pattern position and the queue's timing. Ends the run once more idle
  // passes came in a row than the states those two can take.
  void count_pass(bool idle) {
    consecutive_idle_passes_ = idle ? consecutive_idle_passes_ + 1 : 0;
    if (armed_ && consecutive_idle_passes_ > idle_pass_limit_) fail();
  }

  std::uint64_t consecutive_idle_passes() const { return consecutive_idle_passes_; }

 private:
  [[noreturn]] static void fail();

  bool armed_ = false;
  std::uint64_t idle_pass_limit_ = 0;
  std::uint64_t consecutive_idle_passes_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_ENDLESS_ARQ_WATCH_H_
