// SPDX-License-Identifier: GPL-3.0-or-later
// UDP ports on 127.0.0.1 for tests that send and receive datagrams between
// programs: a port free now, and whether a program has bound one yet.
#ifndef QUILLON_TESTS_SUPPORT_LOOPBACK_PORTS_H_
#define QUILLON_TESTS_SUPPORT_LOOPBACK_PORTS_H_

namespace quillon::testing {

// A UDP port on 127.0.0.1 that the system gave out as free just now.
int free_loopback_udp_port();

// Whether UDP port `port` on 127.0.0.1 is bound by some socket now.
bool loopback_udp_port_bound(int port);

// An even free port whose next one (RTCP's) is free too, or 0 after 50 tries.
int free_loopback_udp_port_pair();

// Waits up to 10 s until `port` is bound; false when it never was.
bool wait_until_loopback_udp_port_bound(int port);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_LOOPBACK_PORTS_H_
