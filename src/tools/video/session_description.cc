// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/session_description.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/base64.h>
}

namespace quillon::video {

namespace {

std::string base64(NalUnit nal) {
  std::string text(AV_BASE64_SIZE(nal.size()), '\0');
  av_base64_encode(text.data(), static_cast<int>(text.size()), nal.data(), static_cast<int>(nal.size()));
  text.resize(text.find('\0'));
  return text;
}

}  // namespace

std::vector<NalUnit> distinct_parameter_sets(const std::vector<AccessUnit>& units) {
  std::vector<NalUnit> sps;
  std::vector<NalUnit> pps;
  for (const AccessUnit& unit : units) {
    for (const NalUnit& nal : unit.nal_units) {
      std::vector<NalUnit>* list = nal_type(nal) == kNalSps ? &sps : nal_type(nal) == kNalPps ? &pps : nullptr;
      if (list == nullptr) continue;
      const bool known = std::any_of(list->begin(), list->end(), [&](NalUnit other) {
        return std::equal(nal.begin(), nal.end(), other.begin(), other.end());
      });
      if (!known) list->push_back(nal);
    }
  }
  sps.insert(sps.end(), pps.begin(), pps.end());
  return sps;
}

std::string session_description_text(const SessionDescription& description) {
  const bool ipv6 = description.host.find(':') != std::string::npos;
  const std::string network = std::string("IN ") + (ipv6 ? "IP6 " : "IP4 ") + description.host;
  const std::string pt = std::to_string(description.payload_type);
  std::string fmtp = "a=fmtp:" + pt + " packetization-mode=1";
  std::string sets;
  for (const NalUnit& nal : description.parameter_sets) {
    if (nal_type(nal) == kNalSps && sets.empty() && nal.size() >= 4) {
      char level[16];
      std::snprintf(level, sizeof level, "%02x%02x%02x", unsigned{nal[1]}, unsigned{nal[2]}, unsigned{nal[3]});
      fmtp += std::string("; profile-level-id=") + level;
    }
    sets += (sets.empty() ? "" : ",") + base64(nal);
  }
  if (!sets.empty()) fmtp += "; sprop-parameter-sets=" + sets;
  return "v=0\r\n"
         "o=- 0 0 " + network + "\r\n"
         "s=quillon-video\r\n"
         "c=" + network + "\r\n"
         "t=0 0\r\n"
         "m=video " + std::to_string(description.port) + " RTP/AVP " + pt + "\r\n"
         "a=rtpmap:" + pt + " H264/90000\r\n" +
         fmtp + "\r\n";
}

bool parse_sdp_address(const std::string& text, std::string* host, unsigned* port, std::string* error) {
  const std::size_t colon = text.rfind(':');
  std::string name = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string digits = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  unsigned char probe[16];
  const bool numeric = ::inet_pton(AF_INET, name.c_str(), probe) == 1 || ::inet_pton(AF_INET6, name.c_str(), probe) == 1;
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
