// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-video's record parser and depacketizer on a whole RTP stream file. The first
// byte chooses the options (keep partial NAL units, a deadline); the rest is
// the file, depacketized alone and against itself as the sent stream. Checks
// that counts add up, that every frame's bytes are NAL units behind start
// codes, and that a stream against itself loses nothing.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tools/video/h264_depacketizer.h"

namespace {

using quillon::video::Depacketized;
using quillon::video::VideoFrame;

void check_frames(const Depacketized& result) {
  for (const VideoFrame& frame : result.frames) {
    FUZZ_CHECK(frame.annexb.empty() || (frame.annexb.size() > 4 && frame.annexb[0] == 0 &&
                                        frame.annexb[1] == 0 && frame.annexb[2] == 0 &&
                                        frame.annexb[3] == 1));
    FUZZ_CHECK(frame.packets_received >= 0 && frame.packets_late >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  quillon::video::DepacketizeOptions options;
  options.keep_partial = (data[0] & 1) != 0;
  if ((data[0] & 2) != 0) options.deadline_ms = data[0] >> 2;
  quillon::video::RtpPacketStream stream;
  stream.path = "fuzz.rtp";
  stream.bytes.assign(data + 1, data + size);
  std::string error;
  if (!quillon::video::parse_rtp_records(true, &stream, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  Depacketized alone;
  const bool alone_ok = quillon::video::depacketize(stream, nullptr, options, &alone, &error);
  if (alone_ok) {
    check_frames(alone);
    FUZZ_CHECK(alone.counts.packets_received + alone.counts.packets_duplicate ==
               static_cast<std::int64_t>(stream.packets.size()));
    FUZZ_CHECK(alone.counts.packets_lost >= 0);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  if (stream.packets.empty()) return 0;
  Depacketized self;
  if (quillon::video::depacketize(stream, &stream, options, &self, &error)) {
    check_frames(self);
    FUZZ_CHECK(self.counts.packets_duplicate == 0 && self.counts.packets_lost + self.counts.packets_late == 0);
    FUZZ_CHECK(self.counts.packets_received == static_cast<std::int64_t>(stream.packets.size()));
    FUZZ_CHECK(self.counts.frames_complete == self.counts.frames_sent);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
