// SPDX-License-Identifier: GPL-3.0-or-later
// The facts `quillon-stream info` reports about one RTP stream file, gathered
// one record at a time so that a file of any length needs constant memory
// (plus one entry per SSRC and per payload type seen).
#ifndef QUILLON_TOOLS_STREAM_STREAM_SUMMARY_H_
#define QUILLON_TOOLS_STREAM_STREAM_SUMMARY_H_

#include <cstdint>
#include <cstdio>
#include <map>

#include "quillon/rtp_stream_file.h"
#include "tools/common/json_output.h"

namespace quillon::stream {

// Sequence number bookkeeping of one SSRC.
struct SsrcFacts {
  std::uint64_t packets = 0;
  std::uint64_t sequence_gaps = 0;    // jumps forward by more than one
  std::uint64_t missing_packets = 0;  // sequence numbers skipped by those jumps
  std::uint64_t out_of_order = 0;     // repeats and steps backwards
  std::uint16_t last_sequence = 0;
};

class StreamSummary {
 public:
  void add(const RtpRecord& record);

  // Human-readable report; REQUIRES: `out` open for writing.
  void write_text(std::FILE* out) const;
  // The same facts as one JSON object (null where the text says n/a).
  tools::Json to_json() const;

  std::uint64_t packets() const { return packets_; }
  std::uint64_t total_bytes() const { return total_bytes_; }
  std::uint64_t timestamp_decreases() const { return timestamp_decreases_; }
  std::uint64_t rtp_packets() const { return rtp_packets_; }
  const std::map<std::uint32_t, SsrcFacts>& ssrcs() const { return ssrcs_; }
  const std::map<unsigned, std::uint64_t>& payload_types() const {
    return payload_types_;
  }
  std::int64_t duration_ms() const {
    return static_cast<std::int64_t>(last_timestamp_ms_) - first_timestamp_ms_;
  }
  // Bits per millisecond over the duration; negative when the duration is 0.
  double mean_bitrate_kbps() const;

 private:
  std::uint64_t packets_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::int32_t min_size_bytes_ = 0;
  std::int32_t max_size_bytes_ = 0;
  std::int32_t first_timestamp_ms_ = 0;
  std::int32_t last_timestamp_ms_ = 0;
  std::uint64_t timestamp_decreases_ = 0;  // records earlier than the one before
  std::uint64_t negative_timestamps_ = 0;  // e.g. -1 left by some encoders
  std::uint64_t rtp_packets_ = 0;          // packets with a version 2 header
  std::map<std::uint32_t, SsrcFacts> ssrcs_;
  std::map<unsigned, std::uint64_t> payload_types_;
};

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_STREAM_SUMMARY_H_
