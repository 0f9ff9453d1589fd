// SPDX-License-Identifier: GPL-3.0-or-later
// RTP stream files over a real network: sending each record's packet as one
// UDP datagram at its time, and recording the datagrams that arrive into a
// stream file stamped with their arrival time.
#ifndef QUILLON_TOOLS_STREAM_UDP_TRANSFER_H_
#define QUILLON_TOOLS_STREAM_UDP_TRANSFER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillon::stream {

struct SendOptions {
  std::string to;        // HOST:PORT
  double speed = 1.0;    // times real time; 0: as fast as possible
};

struct SendCounts {
  std::uint64_t datagrams = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;  // from the first datagram to the last
};

// Sends every record of `path` ("-": standard input) to options.to, record
// k at (timestamp_k - timestamp_0) / speed ms after the first.
bool send_stream(const std::string& path, const SendOptions& options, SendCounts* counts,
                 std::string* error);

struct ReceiveOptions {
  std::string listen;                    // HOST:PORT
  std::optional<double> duration_s;      // from the start of listening
  std::optional<std::uint64_t> packets;  // RTP datagrams to take
};

struct ReceiveCounts {
  std::uint64_t datagrams = 0;  // recorded
  std::uint64_t rtcp = 0;       // left out: RTCP on the same port
  std::uint64_t bytes = 0;
  bool interrupted = false;     // SIGINT or SIGTERM ended it
};

// Records the RTP datagrams arriving at options.listen into the stream file
// `path` ("-": standard output), each stamped with its arrival in ms from
// the first, until the duration has passed, the count is reached or SIGINT
// or SIGTERM comes. The file is complete whichever ends it.
bool receive_stream(const std::string& path, const ReceiveOptions& options, ReceiveCounts* counts,
                    std::string* error);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_UDP_TRANSFER_H_
