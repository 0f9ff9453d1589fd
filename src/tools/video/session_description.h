// SPDX-License-Identifier: GPL-3.0-or-later
// The SDP session description (RFC 4566) of a packetized H.264 or H.265
// stream, as players and capture tools read it to take the stream: RTP/AVP
// to one address and port; for H.264 (RFC 6184 section 8.2.1) rtpmap
// H264/90000 and fmtp with packetization-mode=1, profile-level-id and
// sprop-parameter-sets; for H.265 (RFC 7798 section 7.2) rtpmap H265/90000
// and fmtp with sprop-vps, sprop-sps and sprop-pps.
#ifndef QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_
#define QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_

#include <string>
#include <vector>

#include "tools/video/annexb_reader.h"
#include "tools/video/video_codec.h"

namespace quillon::video {

struct SessionDescription {
  std::string host;  // numeric IPv4 or IPv6 address the stream goes to
  unsigned port = 5004;
  unsigned payload_type = 96;
  VideoCodec codec = VideoCodec::kH264;
  // H.264: SPS and PPS, the first SPS's profile and level named; H.265: VPS, SPS and PPS.
  std::vector<NalUnit> parameter_sets;
};

// The description's text, lines ending in CRLF. REQUIRES: a parameter set
// that is an SPS of at least 4 bytes among parameter_sets, or none.
std::string session_description_text(const SessionDescription& description);

// The distinct parameter sets of `units`, by kind (H.264: SPS, PPS; H.265:
// VPS, SPS, PPS) and within a kind in stream order.
std::vector<NalUnit> distinct_parameter_sets(const std::vector<AccessUnit>& units,
                                             VideoCodec codec = VideoCodec::kH264);

// Splits HOST:PORT (IPv6 in brackets) into a numeric address and a port;
// false with *error saying why.
bool parse_sdp_address(const std::string& text, std::string* host, unsigned* port, std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_SESSION_DESCRIPTION_H_
