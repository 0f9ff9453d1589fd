// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-stream send and receive between each other on 127.0.0.1, with
// bounded counts and durations: every record arrives as one datagram, in
// order, stamped with its arrival time; bad addresses are refused.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/loopback_ports.h"
#include "support/rtp/rtp_records.h"

namespace quillon::stream {
namespace {

using quillon::testing::free_loopback_udp_port;
using quillon::testing::RunningProgram;
using quillon::testing::RunOptions;
using quillon::testing::RunResult;
using quillon::testing::ScratchDir;
using quillon::testing::wait_until_loopback_udp_port_bound;
using rtp::testing::bytes_of;
using rtp::testing::read_stream;
using rtp::testing::Rtp;
using rtp::testing::rtp_record;
using rtp::testing::write_stream;

// Runs the receiver in the background and sends to it with a second program, then compares the
// recorded file with the sent one: bytes exactly, timestamps within a tolerance.
TEST(UdpTransferTest, WhatIsSentIsRecordedInOrderWithItsTiming) {
  ScratchDir dir;
  std::vector<RtpRecord> records;
  for (int i = 0; i < 20; ++i) {
    Rtp rtp;
    rtp.sequence = static_cast<std::uint16_t>(100 + i);
    // Sizes run from 10 to 960 bytes, all different, so a lost, swapped or joined datagram shows
    // up in the comparison.
    rtp.payload_bytes = 10 + 50 * i;
    records.push_back(rtp_record(rtp, 20 * i));  // 20 ms apart: 380 ms in all
  }
  write_stream(dir.path_of("sent.rtp"), records);
  const int port = free_loopback_udp_port();
  const std::string to = "127.0.0.1:" + std::to_string(port);
  RunOptions bounded;
  // Longer than the receiver's own 10 s duration, so a receiver short of datagrams can end by
  // itself and report its count before this limit.
  bounded.timeout_seconds = 20;
  RunningProgram receiver(dir, {quillon::testing::program_path("quillon-stream"), "receive", "--listen", to, "-o",
                                "received.rtp", "--packets", "20", "--duration", "10"},
                          bounded);
  // UDP keeps nothing for a port that is not bound yet: sending earlier could lose the first
  // records, and the receiver would then wait in vain for its 20.
  wait_until_loopback_udp_port_bound(port);
  const RunResult sent = quillon::testing::run_tool(dir, "quillon-stream", {"send", "sent.rtp", "--to", to});
  ASSERT_EQ(sent.exit_status, 0) << sent.err;
  EXPECT_NE(sent.out.find("datagrams sent                 20\n"), std::string::npos) << sent.out;
  const RunResult received = receiver.wait();
  ASSERT_EQ(received.exit_status, 0) << received.err;
  EXPECT_NE(received.out.find("datagrams recorded             20\n"), std::string::npos) << received.out;
  const std::vector<RtpRecord> got = read_stream(dir.path_of("received.rtp"));
  ASSERT_EQ(got.size(), records.size());
  // Record 10, sent at 200 ms, may be stamped 195 to 400. The margin on the early side is needed
  // because stamps count from the first arrival: when that one is delayed, the later ones look
  // early.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(bytes_of(got[i]), bytes_of(records[i])) << i;
    // Sent in real time: arrivals 20 ms apart, give or take a busy machine.
    EXPECT_GE(got[i].timestamp_ms, records[i].timestamp_ms - 5) << i;
    EXPECT_LE(got[i].timestamp_ms, records[i].timestamp_ms + 200) << i;
  }
  EXPECT_EQ(got[0].timestamp_ms, 0);
}

// Exercises each program without a partner: a receiver that nobody sends to, then a sender that
// ignores the timestamps.
TEST(UdpTransferTest, ReceiveEndsAfterItsDurationAndSendAsFastAsPossible) {
  ScratchDir dir;
  const RunResult idle = quillon::testing::run_tool(
      dir, "quillon-stream",
      {"receive", "--listen", "127.0.0.1:" + std::to_string(free_loopback_udp_port()), "-o",
       "none.rtp", "--duration", "0.2"});
  EXPECT_EQ(idle.exit_status, 0) << idle.err;
  // A receiver that got nothing still commits its file, which therefore exists and is empty.
  EXPECT_EQ(*dir.read("none.rtp"), "");
  std::vector<RtpRecord> records;
  // The stamps go from 0 to 40,000 ms, so sending these in real time would take 40 s.
  for (int i = 0; i < 5; ++i) records.push_back(rtp_record(Rtp{}, 10'000 * i));  // 40 s apart in time
  write_stream(dir.path_of("sent.rtp"), records);
  // Nothing in this test listens on the port. send_stream counts a refused datagram like a sent
  // one, so the total is still 5.
  const RunResult fast = quillon::testing::run_tool(
      dir, "quillon-stream",
      {"send", "sent.rtp", "--to", "127.0.0.1:" + std::to_string(free_loopback_udp_port()),
       "--as-fast-as-possible"});
  EXPECT_EQ(fast.exit_status, 0) << fast.err;
  EXPECT_NE(fast.out.find("datagrams sent                  5\n"), std::string::npos) << fast.out;
}

TEST(UdpTransferTest, BadAddressesAreRefused) {
  ScratchDir dir;
  std::vector<RtpRecord> one;
  one.push_back(rtp_record(Rtp{}, 0));
  write_stream(dir.path_of("sent.rtp"), one);
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The cases cover text without a colon, a port that has five digits but exceeds 65535, and an
  // empty host.
  const Case cases[] = {
      {{"send", "sent.rtp", "--to", "127.0.0.1"},
       "quillon-stream: error: 127.0.0.1 is not an address HOST:PORT (such as 127.0.0.1:5004) with a port from 1 to 65535\n"},
      {{"send", "sent.rtp", "--to", "127.0.0.1:70000"},
       "quillon-stream: error: 127.0.0.1:70000 is not an address HOST:PORT (such as 127.0.0.1:5004) with a port from 1 to 65535\n"},
      {{"receive", "--listen", ":5004", "-o", "out.rtp", "--packets", "1"},
       "quillon-stream: error: :5004 is not an address HOST:PORT (such as 127.0.0.1:5004) with a port from 1 to 65535\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = quillon::testing::run_tool(dir, "quillon-stream", c.args);
    EXPECT_EQ(run.exit_status, 1) << c.args[0];
    EXPECT_EQ(run.err, c.err);
  }
  // The address is parsed before the output file is opened, so a refused one leaves no file
  // behind.
  EXPECT_FALSE(dir.read("out.rtp"));
}

}  // namespace
}  // namespace quillon::stream
