// SPDX-License-Identifier: GPL-3.0-or-later
// The SDP session description (RFC 4566) of a packetized H.264 stream, as
// players and capture tools read it to take the stream (RFC 6184 section
// 8.2.1): RTP/AVP to one address and port, rtpmap H264/90000, fmtp with
// packetization-mode=1, profile-level-id and sprop-parameter-sets.
#ifndef QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_
#define QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_

#include <string>
#include <vector>

#include "tools/video/annexb_reader.h"

namespace quillon::video {

struct SessionDescription {
  std::string host;  // numeric IPv4 or IPv6 address the stream goes to
  unsigned port = 5004;
  unsigned payload_type = 96;
  std::vector<NalUnit> parameter_sets;  // SPS and PPS, the first SPS's profile and level named
};

// The description's text, lines ending in CRLF. REQUIRES: a parameter set
// that is an SPS of at least 4 bytes among parameter_sets, or none.
std::string session_description_text(const SessionDescription& description);

// The distinct SPS and PPS of `units`, SPS first, in stream order.
std::vector<NalUnit> distinct_parameter_sets(const std::vector<AccessUnit>& units);

// Splits HOST:PORT (IPv6 in brackets) into a numeric address and a port;
// false with *error saying why.
bool parse_sdp_address(const std::string& text, std::string* host, unsigned* port, std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_
