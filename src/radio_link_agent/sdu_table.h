// SPDX-License-Identifier: GPL-3.0-or-later
// The SDU table between the two sides of the radio link: the sender files each
// new SDU and cuts it into segments, the receiver counts the segments' bytes
// back in and reports each SDU, oldest first, once all its bytes are in.
#ifndef QUILLON_RADIO_LINK_AGENT_SDU_TABLE_H_
#define QUILLON_RADIO_LINK_AGENT_SDU_TABLE_H_

#include <cassert>
#include <cstdint>

#include "common/ring.h"
#include "packet_data_agent/sdu_source.h"
#include "radio_link_agent/link_records.h"

namespace quillon {

namespace testing {
class RadioLinkAgentProbe;
}  // namespace testing

// A ring of SDU_BUFFER_SIZE entries. Entries are filed at insert_index_ and
// segmented at segment_index_; the count_ entries before insert_index_ are
// held, the oldest first. Invariant: pending_ is 0 or 1, the number of entries
// between segment_index_ and insert_index_.
class SduTable {
 public:
  bool full() const { return count_ == SDU_BUFFER_SIZE; }
  // An SDU is filed with bytes not yet placed in a frame.
  bool has_pending() const {
    assert(pending_ == 0 || pending_ == 1);
    return pending_ != 0;
  }

  // Asks `source` for the next SDU at `current_time_ms` and, on SDU_OK, files
  // it as the pending one. REQUIRES: !full() && !has_pending().
  GetSduResult request(SduSource& source, std::int32_t current_time_ms) {
    SduEntry& entry = entries_[insert_index_];
    const GetSduResult result = source.get_SDU(current_time_ms, &entry.descriptor);
    if (result == SDU_OK) {
      entry.bytes_unsent = entry.descriptor.size;
      entry.bytes_received = 0;
      entry.bytes_received_ok = 0;
      insert_index_ = ring_next(insert_index_, SDU_BUFFER_SIZE);
      ++count_;
      ++pending_;
      assert(pending_ == 1);  // a new SDU is asked for only when none is pending
    }
    return result;
  }

  // The pending SDU, whose bytes the sender is placing in frames.
  std::int32_t pending_index() const { return segment_index_; }
  SduEntry& pending_entry() { return entries_[segment_index_]; }
  // Its last byte has been placed: the next SDU filed becomes the pending one.
  void finish_pending() {
    --pending_;
    segment_index_ = ring_next(segment_index_, SDU_BUFFER_SIZE);
  }

  // The entry a received segment names.
  SduEntry& received_entry(std::int32_t index) { return entries_[index]; }

  // Reports the completed SDUs to `sink`, oldest first, and frees their
  // entries. An SDU that completes while an older one still waits for a
  // retransmission is held until the older one is reported, so the sink
  // always sees its SDUs in the order they were handed out.
  void report_completed(SduSink& sink, std::int32_t current_time_ms) {
    while (count_ > 0) {
      const std::int32_t oldest = (insert_index_ - count_ + SDU_BUFFER_SIZE) % SDU_BUFFER_SIZE;
      SduEntry& entry = entries_[oldest];
      if (entry.bytes_received != entry.descriptor.size) return;
      if (entry.bytes_received_ok == entry.descriptor.size) {
        sink.deliver_SDU(current_time_ms, entry.descriptor);
      } else {
        sink.discard_SDU(current_time_ms, entry.descriptor);
      }
      entry = SduEntry{};
      --count_;
    }
  }

 private:
  // Reads the held entries; tests only.
  friend class testing::RadioLinkAgentProbe;

  SduEntry entries_[SDU_BUFFER_SIZE];
  std::int32_t segment_index_ = 0;
  std::int32_t insert_index_ = 0;
  std::int32_t count_ = 0;
  std::int32_t pending_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_RADIO_LINK_AGENT_SDU_TABLE_H_
