// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/retime.h"

#include <cinttypes>
#include <cstdio>

#include "tools/common/integer_math.h"
#include "tools/rtp/rtp_header.h"

namespace quillon::stream {

bool Retimer::retime(RtpRecord& record, std::uint64_t index, std::string* error) {
  rtp::RtpHeader header;
  if (!rtp::parse_rtp_header(record.data.get(), static_cast<std::size_t>(record.size), &header)) {
    *error = "record " + std::to_string(index) + " has no RTP version 2 header";
    return false;
  }
  if (!started_) {
    started_ = true;
    ssrc_ = header.ssrc;
  } else if (header.ssrc != ssrc_) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "record %" PRIu64 " has SSRC 0x%08" PRIx32
                  " but the first has 0x%08" PRIx32 "; retime takes one RTP stream",
                  index, header.ssrc, ssrc_);
    *error = text;
    return false;
  } else {
    // The signed 32-bit difference undoes the wrap.
    ticks_since_first_ += static_cast<std::int32_t>(header.rtp_timestamp -
                                                    previous_rtp_timestamp_);
  }
  previous_rtp_timestamp_ = header.rtp_timestamp;
  // Every earlier time fitted 32 bits of ms and one step adds under 2^31
  // ticks, so with the clock at most 10 MHz ticks * 1000 stays below 2^55.
  const std::int64_t time_ms = tools::floor_divide(ticks_since_first_ * 1000, clock_rate_hz_);
  if (time_ms > INT32_MAX || time_ms < INT32_MIN) {
    *error = "record " + std::to_string(index) + " lies " + std::to_string(time_ms) +
             " ms from the first, beyond the 32-bit timestamp field";
    return false;
  }
  record.timestamp_ms = static_cast<std::int32_t>(time_ms);
  return true;
}

}  // namespace quillon::stream
