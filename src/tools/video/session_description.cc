// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/session_description.h"

#include "tools/video/h265_syntax.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/base64.h>
}

namespace quillon::video {

namespace {

// Writes the SDP text for an H.264 or H.265 RTP stream and checks the address given for it.
// distinct_parameter_sets gathers the parameter sets from the access units, grouped by
// parameter_set_kind, and session_description_text encodes such a list through base64 into the
// fmtp line. The buffer in base64 has room for the terminating NUL that libavutil writes, and the
// text is cut there so that the NUL does not end up in the SDP.
std::string base64(NalUnit nal) {
  std::string text(AV_BASE64_SIZE(nal.size()), '\0');
  av_base64_encode(text.data(), static_cast<int>(text.size()), nal.data(), static_cast<int>(nal.size()));
  text.resize(text.find('\0'));
  return text;
}

// The kind of parameter set `nal` is (0, 1, 2 in the order of the SDP), or -1.
int parameter_set_kind(NalUnit nal, VideoCodec codec) {
  if (codec == VideoCodec::kH264) return nal_type(nal) == kNalSps ? 0 : nal_type(nal) == kNalPps ? 1 : -1;
  // The three H.265 types are consecutive, so the distance from the VPS type is the kind: 32, 33
  // and 34 give 0, 1 and 2.
  const unsigned type = h265_nal_type(nal);
  return type >= kH265Vps && type <= kH265Pps ? static_cast<int>(type - kH265Vps) : -1;
}

}  // namespace

// Sets repeated through the stream are listed once, but two that differ in any byte are both kept.
// The result goes by kind, then by first appearance: PPS a, SPS, PPS b comes out as SPS, PPS a,
// PPS b. For H.264 the third list stays empty.
std::vector<NalUnit> distinct_parameter_sets(const std::vector<AccessUnit>& units, VideoCodec codec) {
  std::vector<NalUnit> lists[3];
  for (const AccessUnit& unit : units) {
    for (const NalUnit& nal : unit.nal_units) {
      const int kind = parameter_set_kind(nal, codec);
      if (kind < 0) continue;
      std::vector<NalUnit>& list = lists[kind];
      const bool known = std::any_of(list.begin(), list.end(), [&](NalUnit other) {
        return std::equal(nal.begin(), nal.end(), other.begin(), other.end());
      });
      if (!known) list.push_back(nal);
    }
  }
  std::vector<NalUnit> all;
  for (const std::vector<NalUnit>& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

namespace {

// a=fmtp of an H.265 stream: each kind of parameter set in its own field.
std::string h265_fmtp(const std::string& pt, const std::vector<NalUnit>& parameter_sets) {
  // Indexed by parameter_set_kind, so the order must match its return values.
  static constexpr const char* kFields[] = {"sprop-vps", "sprop-sps", "sprop-pps"};
  std::string values[3];
  for (const NalUnit& nal : parameter_sets) {
    const int kind = parameter_set_kind(nal, VideoCodec::kH265);
    // Several sets of one kind share a field, separated by commas; units of other kinds are
    // skipped.
    if (kind >= 0) values[kind] += (values[kind].empty() ? "" : ",") + base64(nal);
  }
  std::string fmtp;
  for (int kind = 0; kind < 3; ++kind) {
    if (!values[kind].empty()) fmtp += (fmtp.empty() ? "" : "; ") + std::string(kFields[kind]) + "=" + values[kind];
  }
  // With no parameter sets the whole line is left out, not written with an empty value.
  return fmtp.empty() ? "" : "a=fmtp:" + pt + " " + fmtp + "\r\n";
}

}  // namespace

std::string session_description_text(const SessionDescription& description) {
  // Only an IPv6 address contains a colon. The host is expected without brackets, as
  // parse_sdp_address returns it.
  const bool ipv6 = description.host.find(':') != std::string::npos;
  const std::string network = std::string("IN ") + (ipv6 ? "IP6 " : "IP4 ") + description.host;
  const std::string pt = std::to_string(description.payload_type);
  const std::string head = "v=0\r\n"
                           "o=- 0 0 " + network + "\r\n"
                           "s=quillon-video\r\n"
                           "c=" + network + "\r\n"
                           "t=0 0\r\n"
                           "m=video " + std::to_string(description.port) + " RTP/AVP " + pt + "\r\n";
  if (description.codec == VideoCodec::kH265) {
    return head + "a=rtpmap:" + pt + " H265/90000\r\n" + h265_fmtp(pt, description.parameter_sets);
  }
  std::string fmtp = "a=fmtp:" + pt + " packetization-mode=1";
  std::string sets;
  for (const NalUnit& nal : description.parameter_sets) {
    // Takes the three bytes after the NAL header: 67 42 c0 1e gives 42c01e. As `sets` must still
    // be empty, only an SPS at the head of the list counts, which is where distinct_parameter_sets
    // puts it.
    if (nal_type(nal) == kNalSps && sets.empty() && nal.size() >= 4) {
      char level[16];
      std::snprintf(level, sizeof level, "%02x%02x%02x", unsigned{nal[1]}, unsigned{nal[2]}, unsigned{nal[3]});
      fmtp += std::string("; profile-level-id=") + level;
    }
    // Unlike the H.265 branch, this does not filter by kind, so the caller's list should hold
    // parameter sets only.
    sets += (sets.empty() ? "" : ",") + base64(nal);
  }
  if (!sets.empty()) fmtp += "; sprop-parameter-sets=" + sets;
  return head + "a=rtpmap:" + pt + " H264/90000\r\n" + fmtp + "\r\n";
}

bool parse_sdp_address(const std::string& text, std::string* host, unsigned* port, std::string* error) {
  // The last colon separates the port, since an IPv6 address has colons of its own: [::1]:5004
  // splits into [::1] and 5004. Without a colon both parts stay empty and the checks below fail.
  const std::size_t colon = text.rfind(':');
  std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string digits = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  // Sized for an IPv6 address, the larger of the two; the bytes themselves are not used.
  unsigned char probe[16];
  const bool numeric = ::inet_pton(AF_INET, name.c_str(), probe) == 1 || ::inet_pton(AF_INET6, name.c_str(), probe) == 1;
  // The tests run in this order so that std::stoul sees only one to five digits and cannot throw.
  // Signs and spaces are refused, as are 0 and 65536. The outputs are written only after
  // everything has passed.
  const bool good_port = !digits.empty() && digits.size() <= 5 &&
                         digits.find_first_not_of("0123456789") == std::string::npos &&
                         std::stoul(digits) >= 1 && std::stoul(digits) <= 65535;
  if (!numeric || !good_port) {
    *error = "--sdp-address " + text + " is not a numeric address and port, such as 127.0.0.1:5004";
    return false;
  }
  *host = name;
  *port = static_cast<unsigned>(std::stoul(digits));
  return true;
}

}  // namespace quillon::video
