// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over fully-persistent ARQ: it ends the run once the frames waiting
// for retransmission can never pass the error pattern.
#ifndef QUILLON_RADIO_LINK_AGENT_ENDLESS_ARQ_WATCH_H_
#define QUILLON_RADIO_LINK_AGENT_ENDLESS_ARQ_WATCH_H_

#include <cstdint>

namespace quillon {

class EndlessArqWatch {
 public:
  // Starts watching: frames of `frame_bytes` bytes over a pattern of
  // `pattern_length_bytes` bytes. Unarmed, the watch only counts.
  void arm(std::int64_t frame_bytes, std::int64_t pattern_length_bytes);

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
