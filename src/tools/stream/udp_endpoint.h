// SPDX-License-Identifier: GPL-3.0-or-later
// A UDP address written HOST:PORT ("127.0.0.1:5004", "[::1]:5004",
// "localhost:5004"), resolved once, and the socket that sends to it or
// listens on it. The socket is closed with the object.
#ifndef QUILLON_TOOLS_STREAM_UDP_ENDPOINT_H_
#define QUILLON_TOOLS_STREAM_UDP_ENDPOINT_H_

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tools/common/descriptor_io.h"

namespace quillon::stream {

struct UdpAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;  // as given, for messages
};

// Resolves `text`; false with *error saying why.
bool parse_udp_address(const std::string& text, UdpAddress* address, std::string* error);

class UdpSocket {
 public:
  // A socket for sending to `to`.
  bool open_for(const UdpAddress& to, std::string* error);
  // A socket bound to `at`, with a receive buffer large enough for bursts.
  bool bind_to(const UdpAddress& at, std::string* error);
  int descriptor() const { return fd_.get(); }

 private:
  tools::OwnedDescriptor fd_;
};

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_UDP_ENDPOINT_H_
