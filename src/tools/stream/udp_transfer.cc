// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/udp_transfer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>

#include "tools/rtp/rtp_header.h"
#include "tools/rtp/stream_io.h"
#include "tools/stream/udp_endpoint.h"

namespace quillon::stream {

namespace {

constexpr std::size_t kLargestDatagramBytes = 65535;

// Reads the monotonic clock, which setting the system time does not move; sleep_until_ns must use
// the same clock, because its deadlines are built from these readings.
std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleep_until_ns(std::int64_t when_ns) {
  const timespec at{static_cast<time_t>(when_ns / 1'000'000'000), static_cast<long>(when_ns % 1'000'000'000)};
  // The deadline is absolute, so a wait cut short by a signal resumes with the same one and adds
  // no delay.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

// A signal handler may portably write little else than this type, so request_stop just sets it and
// the receive loop looks at it.
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

// SIGINT and SIGTERM set stop_requested while it lives (and interrupt a
// wait); the former handlers come back at its end.
class StopSignals {
 public:
  StopSignals() {
    // A stop left over from an earlier receive must be cleared before the handlers go in, or the
    // new one would end at once.
    stop_requested = 0;
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &old_int_);
    ::sigaction(SIGTERM, &action, &old_term_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace

bool send_stream(const std::string& path, const SendOptions& options, SendCounts* counts,
                 std::string* error) {
  UdpAddress to;
  UdpSocket socket;
  rtp::StreamReader reader;
  if (!parse_udp_address(options.to, &to, error) || !socket.open_for(to, error) || !reader.open(path, error)) {
    return false;
  }
  RtpRecord slot;
  std::int64_t start_ns = 0;
  std::int32_t first_ms = 0;
  for (;;) {
    const rtp::StreamReader::Result result = reader.next(slot, error);
    if (result == rtp::StreamReader::Result::kError) return false;
    if (result == rtp::StreamReader::Result::kEnd) break;
    // The counts must come in as zero: a zero datagram count marks the first record, which sets
    // the time origin for the rest and goes out at once.
    if (counts->datagrams == 0) {
      start_ns = now_ns();
      first_ms = slot.timestamp_ms;
    } else if (options.speed > 0) {
      // Each deadline is counted from the first send, not from the previous one, so delays do not
      // add up. With speed 2, timestamps 100 and 500 give (500 - 100) / 2 = 200 ms after the
      // start. Subtracting in 64 bits keeps distant timestamps from overflowing.
      const double offset_ms = static_cast<double>(std::int64_t{slot.timestamp_ms} - first_ms) / options.speed;
      if (offset_ms > 0) sleep_until_ns(start_ns + static_cast<std::int64_t>(offset_ms * 1e6));
    }
    const ssize_t sent = ::sendto(socket.descriptor(), slot.data.get(), static_cast<std::size_t>(slot.size), 0,
                                  reinterpret_cast<const sockaddr*>(&to.address), to.length);
    // Nothing listening yet on a local port makes a later send fail with
    // ECONNREFUSED: the datagram is lost, as on any network.
    if (sent < 0 && errno != ECONNREFUSED) {
      *error = "cannot send record " + std::to_string(reader.record_index() - 1) + " to " + to.text + ": " +
               std::strerror(errno);
      return false;
    }
    ++counts->datagrams;
    counts->bytes += static_cast<std::uint64_t>(slot.size);
  }
  if (counts->datagrams > 0) counts->seconds = static_cast<double>(now_ns() - start_ns) / 1e9;
  return true;
}

bool receive_stream(const std::string& path, const ReceiveOptions& options, ReceiveCounts* counts,
                    std::string* error) {
  UdpAddress at;
  UdpSocket socket;
  rtp::StreamFileWriter writer;
  if (!parse_udp_address(options.listen, &at, error) || !socket.bind_to(at, error) || !writer.open(path, error)) {
    return false;
  }
  const StopSignals signals;
  const std::int64_t start_ns = now_ns();
  const std::int64_t end_ns =
      options.duration_s ? start_ns + static_cast<std::int64_t>(*options.duration_s * 1e9) : INT64_MAX;
  RtpRecord slot;
  slot.data = std::make_unique<unsigned char[]>(kLargestDatagramBytes);
  std::int64_t first_ns = 0;
  while (!(options.packets && counts->datagrams >= *options.packets)) {
    const std::int64_t left_ns = end_ns - now_ns();
    if (left_ns <= 0) break;
    if (stop_requested) {
      counts->interrupted = true;
      break;
    }
    pollfd waiting{socket.descriptor(), POLLIN, 0};
    // Adding 1 ms keeps the last fraction of a millisecond from becoming a zero timeout that
    // spins: 50.4 ms left waits 51. The 200 ms cap bounds how long a signal that lands between the
    // check above and poll goes unseen.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left_ns / 1'000'000 + 1, 200)));
    if (ready < 0 && errno != EINTR) {
      *error = "cannot wait for datagrams on " + at.text + ": " + std::strerror(errno);
      return false;
    }
    if (ready <= 0) continue;
    const ssize_t size = ::recv(socket.descriptor(), slot.data.get(), kLargestDatagramBytes, 0);
    const std::int64_t arrival_ns = now_ns();
    if (size <= 0) continue;  // an error report of an earlier datagram, or an empty one
    // RTCP is counted apart and skips the rest, so it neither starts the clock nor counts towards
    // the packet limit.
    if (rtp::looks_like_rtcp(slot.data.get(), static_cast<std::size_t>(size))) {
      ++counts->rtcp;
      continue;
    }
    if (counts->datagrams == 0) first_ns = arrival_ns;
    const std::int64_t arrival_ms = (arrival_ns - first_ns) / 1'000'000;
    slot.size = static_cast<std::int32_t>(size);
    // Milliseconds are rounded down, so the first datagram gets 0 and one 20.9 ms later gets 20;
    // beyond INT32_MAX the stamp stays at that value.
    slot.timestamp_ms = static_cast<std::int32_t>(std::min<std::int64_t>(arrival_ms, INT32_MAX));
    if (!writer.write(slot, error)) return false;
    ++counts->datagrams;
    counts->bytes += static_cast<std::uint64_t>(size);
  }
  // Count, duration and signal all leave the loop for this commit; the error returns above skip
  // it.
  return writer.commit(error);
}

}  // namespace quillon::stream
