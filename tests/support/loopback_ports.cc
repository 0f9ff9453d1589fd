// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quillon::testing {

namespace {

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int free_loopback_udp_port() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = loopback_address(0);  // port 0: the system chooses
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // getsockname has replaced port 0 with the chosen port, in network byte order.
  return ntohs(address.sin_port);
}

bool loopback_udp_port_bound(int port) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in address = loopback_address(port);
  const bool taken =
      ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
  ::close(probe);
  return taken;
}

int free_loopback_udp_port_pair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Clearing the lowest bit turns 40001 into 40000, a port the system did not offer, so both
    // ports of the pair are probed.
    const int port = free_loopback_udp_port() & ~1;
    if (port > 1024 && !loopback_udp_port_bound(port) && !loopback_udp_port_bound(port + 1)) {
      return port;
    }
  }
  return 0;
}

bool wait_until_loopback_udp_port_bound(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (loopback_udp_port_bound(port)) return true;
    ::usleep(50'000);
  }
  return false;
}

}  // namespace quillon::testing
