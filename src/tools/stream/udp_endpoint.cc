// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/udp_endpoint.h"

#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::stream {

bool parse_udp_address(const std::string& text, UdpAddress* address, std::string* error) {
  // The last colon splits host from port, so an IPv6 host keeps its own colons: "[::1]:5004" gives
  // "[::1]" and "5004", and the brackets come off below because getaddrinfo takes the bare
  // address.
  const std::size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // At most five digits keep std::stoul from overflowing, and the check below tests this flag
  // first, so stoul sees no text that is empty or not a number.
  const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (host.empty() || !digits || std::stoul(port) == 0 || std::stoul(port) > 65535) {
    *error = text + " is not an address HOST:PORT (such as 127.0.0.1:5004) with a port from 1 to 65535";
    return false;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0 || found == nullptr) {
    *error = "cannot resolve " + host + ": " + ::gai_strerror(status);
    return false;
  }
  // The first result is taken, whatever its family; sockaddr_storage has room for an IPv4 or an
  // IPv6 address, and the length tells later calls how much of it counts.
  std::memcpy(&address->address, found->ai_addr, found->ai_addrlen);
  address->length = found->ai_addrlen;
  address->text = text;
  ::freeaddrinfo(found);
  return true;
}

bool UdpSocket::open_for(const UdpAddress& to, std::string* error) {
  // The family comes from the resolved address, so an IPv6 target gets an IPv6 socket.
  fd_.reset(::socket(to.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd_.get() < 0) {
    *error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool UdpSocket::bind_to(const UdpAddress& at, std::string* error) {
  if (!open_for(at, error)) return false;
  const int buffer_bytes = 4 << 20;  // the kernel caps it at its rmem_max
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0) {
    *error = "cannot listen on " + at.text + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quillon::stream
