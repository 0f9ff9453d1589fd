// SPDX-License-Identifier: GPL-3.0-or-later
// Synthetic RTP streams with valid version 2 headers (one SSRC, consecutive
// sequence numbers, a media clock) for `quillon-stream synth`. Every value,
// packet bytes included, comes from a Random seeded with `seed`, so a seed
// gives the same file on every machine.
//
// video: a frame every 1000/fps ms; frame sizes aim at `kbps` (whole packets,
// RTP headers included), every `gop`-th frame an I-frame `iframe_ratio` times
// the size of the others, each size varied by up to +-20 %; a frame is split
// into equal packets of at most `mtu_bytes`, the last one with the marker bit.
// audio: one packet every `ptime_ms` with ceil(kbps * ptime_ms / 8) payload
// bytes; the marker bit on the first packet (start of a talkspurt).
#ifndef QUILLON_TOOLS_STREAM_SYNTH_H_
#define QUILLON_TOOLS_STREAM_SYNTH_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quillon/rtp_stream_file.h"

namespace quillon::stream {

enum class SynthProfile { kVideo, kAudio };

struct SynthOptions {
  SynthProfile profile = SynthProfile::kVideo;
  double seconds = 10.0;
  std::uint64_t seed = 1;
  std::optional<double> kbps;                  // default 64 video, 12.2 audio
  std::optional<std::uint32_t> clock_rate_hz;  // default 90000 video, 8000 audio
  std::optional<unsigned> payload_type;        // default 96 video, 97 audio
  std::optional<std::uint32_t> ssrc;           // default drawn from the seed
  unsigned fps = 25;
  unsigned gop = 12;
  double iframe_ratio = 4.0;
  std::int32_t mtu_bytes = 1400;
  unsigned ptime_ms = 20;
};

// Checks the options; returns an empty string or what is wrong with them.
std::string check_synth_options(const SynthOptions& options);

// Calls `sink` with each record in order; stops and returns false when the
// sink does (the sink sets *error). REQUIRES: check_synth_options passed.
bool synthesize(const SynthOptions& options,
                const std::function<bool(const RtpRecord&, std::string*)>& sink,
                std::string* error);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_SYNTH_H_
