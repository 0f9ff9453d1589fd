// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link agent: keeps the simulation clock, cuts SDUs into fixed-size
// radio link frames (one per transmission time interval, with dummy frames and
// stuffing when no data is due), and at the receiving side counts each SDU's
// bytes back together, retransmitting erroneous frames in acknowledged mode.
// The two sides meet at the SDU table and the retransmission queue; the agent
// owns both, configures the sides and keeps the watch over endless ARQ.
#ifndef QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_
#define QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/parameter_file.h"
#include "common/summary_file.h"
#include "packet_data_agent/sdu_source.h"
#include "radio_link_agent/endless_arq_watch.h"
#include "radio_link_agent/frame_pool.h"
#include "radio_link_agent/frame_receiver.h"
#include "radio_link_agent/frame_sender.h"
#include "radio_link_agent/link_records.h"
#include "radio_link_agent/retransmission_queue.h"
#include "radio_link_agent/sdu_table.h"

namespace quillon {

namespace testing {
class RadioLinkAgentProbe;
}  // namespace testing

// The frames sent so far, of them the retransmissions and dummy frames, and
// the data bits that arrived in error-free frames.
struct LinkCounts {
  std::int64_t frames_sent = 0;
  std::int64_t retransmissions = 0;
  std::int64_t dummy_frames = 0;
  std::int64_t correct_data_bits = 0;
};

class RadioLinkAgent {
 public:
  RadioLinkAgent() = default;
  RadioLinkAgent(const RadioLinkAgent&) = delete;
  RadioLinkAgent& operator=(const RadioLinkAgent&) = delete;

  // Takes the agent's settings and checks each value in the order of its
  // lines. `log`, `sdu_source` and `sdu_sink` are not owned and must outlive
  // the agent's use. Every invalid value ends the run.
  // In acknowledged mode with fully-persistent ARQ, the agent ends the run
  // once its queued frames can never pass the pattern of
  // `pattern_length_bytes` bytes (more idle passes in a row than the states
  // the pattern and the queue can take).
  void init(const RadioLinkAgentSettings& settings, std::FILE* log, SduSource* sdu_source,
            SduSink* sdu_sink, std::int64_t pattern_length_bytes);

  // Builds the frame of the next transmission time interval and advances the
  // clock by tti_ms. Returns false, and leaves *frame alone, when the input is
  // exhausted with no SDU pending and nothing left to retransmit.
  bool get_next_frame(std::unique_ptr<RadioLinkFrame>* frame) {
    return sender_.get_next_frame(frame);
  }

  // Takes over the frame just sent and the loss generator's verdict.
  void receive_frame(std::unique_ptr<RadioLinkFrame> frame, bool hit) {
    // A retransmission that arrived with errors, or a dummy frame sent for
    // lack of input or room, changes nothing but the pattern position and the
    // queue's timing.
    const bool idle = frame->type == FRAME_RETRANSMISSION ? hit
                      : frame->type == FRAME_DUMMY        ? sender_.last_dummy_idle()
                                                          : false;
    receiver_.receive_frame(std::move(frame), hit, sender_.current_time_ms());
    endless_arq_watch_.count_pass(idle);
  }

  // Writes the statistics block and appends the simulation time to the summary
  // file.
  void write_statistics(std::FILE* statistics, SummaryFile& summary);

 private:
  // Reads the agent's state below; tests only.
  friend class testing::RadioLinkAgentProbe;

  LinkCounts counts() const;
  void configure_bearer(const RadioLinkAgentSettings& settings);
  void configure_mode(const RadioLinkAgentSettings& settings);

  const char* const name_ = "RADIO-LINK-AGENT";
  std::FILE* log_ = nullptr;  // not owned
  LinkConfig config_;         // as init checked it
  SduTable sdu_table_;
  RetransmissionQueue retransmission_queue_;
  FramePool frame_pool_;
  FrameSender sender_{sdu_table_, retransmission_queue_, frame_pool_};
  FrameReceiver receiver_{sdu_table_, retransmission_queue_, frame_pool_};
  EndlessArqWatch endless_arq_watch_;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_RADIO_LINK_AGENT_H_
