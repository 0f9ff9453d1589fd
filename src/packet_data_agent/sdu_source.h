// SPDX-License-Identifier: GPL-3.0-or-later
// The packet side as the radio link sees it: the sender asks an SduSource for
// new SDUs, the receiver tells an SduSink how each one ended, in the order the
// source handed them out. The packet data agent is both; the radio link agent
// knows it only through these two faces.
#ifndef QUILLON_PACKET_DATA_AGENT_SDU_SOURCE_H_
#define QUILLON_PACKET_DATA_AGENT_SDU_SOURCE_H_

#include <cstdint>

namespace quillon {

// What get_SDU hands out: the slot of the SDU's packet and the SDU's size.
struct SduDescriptor {
  std::int32_t packet_index = -1;  // 0 to PACKET_BUFFER_SIZE - 1; -1 for no SDU
  std::int32_t size = 0;           // bytes; 0 for no SDU
};

enum GetSduResult : std::int32_t {
  SDU_OK = 0,             // an SDU was produced
  SDU_NOT_YET = 1,        // the next packet is not due yet
  SDU_END_OF_STREAM = 2,  // the input is exhausted
};

class SduSource {
 public:
  // Takes the next SDU if it is due at `current_time_ms` and fills
  // *descriptor; after SDU_NOT_YET and SDU_END_OF_STREAM it holds {-1, 0}.
  // Every SDU handed out is later completed exactly once through the SduSink.
  virtual GetSduResult get_SDU(std::int32_t current_time_ms, SduDescriptor* descriptor) = 0;

  // After SDU_NOT_YET: true when the SDU waited for can never be taken (its
  // reading can only fail once it is due).
  virtual bool waiting_sdu_unreadable() const = 0;
  // Ends the run with the error that taking that SDU gives once due.
  // REQUIRES: waiting_sdu_unreadable().
  [[noreturn]] virtual void fail_on_waiting_sdu() const = 0;

 protected:
  ~SduSource() = default;  // not deleted through this face
};

class SduSink {
 public:
  // Complete the oldest SDU handed out and not yet completed; an SDU out of
  // that order ends the run.
  virtual void deliver_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) = 0;
  virtual void discard_SDU(std::int32_t current_time_ms, const SduDescriptor& descriptor) = 0;

 protected:
  ~SduSink() = default;
};

}  // namespace quillon

#endif  // QUILLON_PACKET_DATA_AGENT_SDU_SOURCE_H_
