// SPDX-License-Identifier: GPL-3.0-or-later
// Record timestamps from RTP timestamps, for `quillon-stream retime`: each
// record's time becomes its RTP timestamp's distance from the first packet's,
// in whole milliseconds (rounded down) at the given media clock rate.
//
// RTP timestamps are 32 bits and wrap; consecutive packets are taken to be
// less than 2^31 ticks apart, forward or backward, so a stream unwraps
// correctly across any number of wraps and may step back (B-frames).
#ifndef QUILLON_TOOLS_STREAM_RETIME_H_
#define QUILLON_TOOLS_STREAM_RETIME_H_

#include <cstdint>
#include <string>

#include "quillon/rtp_stream_file.h"

namespace quillon::stream {

class Retimer {
 public:
  static constexpr std::uint32_t kMaxClockRateHz = 10000000;

  // REQUIRES: 0 < clock_rate_hz <= kMaxClockRateHz.
  explicit Retimer(std::uint32_t clock_rate_hz) : clock_rate_hz_(clock_rate_hz) {}

  // Sets record.timestamp_ms from its RTP header. Fails (with *error naming
  // record `index`) on a packet without an RTP v2 header, an SSRC other than
  // the first packet's, or a time beyond the 32-bit range.
  bool retime(RtpRecord& record, std::uint64_t index, std::string* error);

 private:
  std::uint32_t clock_rate_hz_;
  bool started_ = false;
  std::uint32_t ssrc_ = 0;
  std::uint32_t previous_rtp_timestamp_ = 0;
  std::int64_t ticks_since_first_ = 0;
};

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_RETIME_H_
