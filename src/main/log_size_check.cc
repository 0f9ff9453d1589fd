// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/log_size_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "common/diagnostics.h"
#include "common/le_coding.h"
#include "common/rtp_stream_file.h"
#include "common/same_file.h"
#include "radio_link_agent/radio_link_agent.h"

namespace quillon {

namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// The shortest line the radio link agent writes for a frame it sends without
// data to send or resend (frame_transmission.cc), without its time's digits.
constexpr std::string_view kShortestFrameLine = "RADIO-LINK-AGENT: SDU buffer full - sending dummy frame at time \n";

std::int64_t saturating_add(std::int64_t a, std::int64_t b) { return a > kMost - b ? kMost : a + b; }

std::int64_t saturating_multiply(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMost / b ? kMost : a * b;
}

// The digits of the times 0, tti, 2 tti, ... of the first `lines` intervals:
// the fewest digits that `lines` per-frame lines can carry.
std::int64_t fewest_time_digits(std::int64_t lines, std::int64_t tti_ms) {
  std::int64_t digits = lines;
  for (std::int64_t power = 10; power <= std::numeric_limits<std::int32_t>::max(); power *= 10) {
    const std::int64_t first_wider = (power + tti_ms - 1) / tti_ms;  // the first k with k tti >= power
    if (lines > first_wider) digits += lines - first_wider;
  }
  return digits;
}

// The most bytes of SDU that a packet of `size_bytes` becomes (the CDMA-2000
// factor rounded up by more than it can add).
std::int64_t most_sdu_bytes(std::int32_t size_bytes, const PacketDataAgentSettings& settings) {
  std::int64_t bytes = settings.compressed_header_bytes + std::max<std::int64_t>(0, std::int64_t{size_bytes} - RTP_HEADER_SIZE);
  if (settings.system_type == "CDMA-2000") bytes += bytes / 50 + 1;
  return bytes + settings.agent_header_bytes;
}

// The size in bytes of the regular file `path`; -1 for anything else.
std::int64_t regular_file_bytes(const std::string& path) {
  struct stat status;
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

// The bytes free to the user on the file system of the log report `path`, with
// what emptying an existing log report gives back; nothing when the log report
// is not checked.
std::optional<std::int64_t> free_bytes_for(const std::string& path, bool kept) {
  std::string where = path;
  std::int64_t given_back = 0;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    given_back = saturating_multiply(status.st_blocks, 512);
  } else {
    if (errno != ENOENT || !kept) return std::nullopt;
    const std::optional<std::string> resolved = resolved_path(path);
    if (!resolved.has_value()) return std::nullopt;
    where = resolved->substr(0, std::max<std::size_t>(1, resolved->rfind('/')));
  }
  struct statvfs file_system;
  if (::statvfs(where.c_str(), &file_system) != 0) return std::nullopt;
  const auto limit = static_cast<unsigned long long>(kMost);
  const unsigned long long blocks = std::min<unsigned long long>(file_system.f_bavail, limit);
  const unsigned long long block_bytes = std::min<unsigned long long>(file_system.f_frsize, limit);
  const std::int64_t free_bytes =
      saturating_multiply(static_cast<std::int64_t>(blocks), static_cast<std::int64_t>(block_bytes));
  return saturating_add(free_bytes, given_back);
}

}  // namespace

std::optional<StreamPrefix> scan_stream_prefix(const std::string& input_path,
                                               const PacketDataAgentSettings& settings) {
  // A pipe is not read here: its bytes are the run's.
  const std::int64_t file_bytes = regular_file_bytes(input_path);
  if (file_bytes < 0) return std::nullopt;
  const int fd = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The headers are read through a window of the file, moved on when a
  // header lies beyond it: one read per window, not one per record.
  std::vector<unsigned char> window(std::size_t{64} << 10);
  std::int64_t window_start = 0;
  std::int64_t window_bytes = 0;
  StreamPrefix prefix;
  std::int64_t sdu_bytes = 0;
  std::int64_t sdus = 0;
  bool read_failed = false;
  for (std::int64_t offset = 0; offset + RECORD_HEADER_BYTES <= file_bytes;) {
    if (offset + RECORD_HEADER_BYTES > window_start + window_bytes || offset < window_start) {
      const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(offset));
      if (got < RECORD_HEADER_BYTES) {
        read_failed = got < 0;
        break;
      }
      window_start = offset;
      window_bytes = got;
    }
    const unsigned char* header = window.data() + (offset - window_start);
    const std::int32_t size_bytes = decode_le32(header);
    const std::int32_t timestamp_ms = decode_le32(header + 4);
    if (size_bytes <= 0 || size_bytes > file_bytes - offset - RECORD_HEADER_BYTES) break;
    if (timestamp_ms > prefix.latest_due_ms) {
      prefix = {timestamp_ms, sdu_bytes, sdus};
    }
    sdu_bytes = saturating_add(sdu_bytes, most_sdu_bytes(size_bytes, settings));
    ++sdus;
    offset += RECORD_HEADER_BYTES + std::int64_t{size_bytes};
  }
  ::close(fd);
  if (read_failed) return std::nullopt;
  return prefix;
}

std::int64_t least_log_report_bytes(const RadioLinkAgentSettings& link, const StreamPrefix& prefix,
                                    std::int64_t pattern_length_bytes) {
  if (link.bitrate_kbps <= 0 || link.frame_size_bits <= 0 || link.header_bytes < 1 ||
      8 * std::int64_t{link.header_bytes} >= link.frame_size_bits) {
    return 0;
  }
  const std::int64_t tti_ms = link.frame_size_bits / link.bitrate_kbps;
  if (tti_ms == 0) return 0;
  // The intervals that begin before the clock reaches the latest time stamp,
  // as far as the clock can go at all.
  const std::int64_t clock_limit_intervals = (std::numeric_limits<std::int32_t>::max() - tti_ms) / tti_ms + 1;
  const std::int64_t intervals = std::min((prefix.latest_due_ms + tti_ms - 1) / tti_ms, clock_limit_intervals);
  // Data frames: each full frame carries `room` bytes, and each SDU ends at
  // most one frame that is not full.
  const std::int64_t room_bytes = link.frame_size_bits / 8 - link.header_bytes;
  const std::int64_t data_frames = saturating_add((prefix.sdu_bytes_before + room_bytes - 1) / room_bytes, prefix.sdus_before);
  std::int64_t lines = 0;
  if (link.acknowledged_answer == 'n') {
    lines = intervals - data_frames;
  } else if (link.acknowledged_answer == 'y' && link.fully_persistent_answer == 'n') {
    if (link.max_retransmissions < 1) return 0;
    lines = intervals - saturating_multiply(data_frames, saturating_add(1, link.max_retransmissions));
  } else if (link.acknowledged_answer == 'y' && link.fully_persistent_answer == 'y') {
    // Fully-persistent ARQ resends without a bound, but never more than
    // `idle` hit frames in a row, and each row ends with a data frame, a
    // frame resent without a hit (one per data frame at most) or a line.
    if (pattern_length_bytes <= 0) return 0;
    const auto idle = static_cast<std::int64_t>(std::min<std::uint64_t>(
        endless_arq_idle_pass_limit(link.frame_size_bits, pattern_length_bytes), static_cast<std::uint64_t>(kMost - 1)));
    const std::int64_t quiet = saturating_add(
        2 * std::min(data_frames, kMost / 4),
        saturating_multiply(saturating_add(2 * std::min(data_frames, kMost / 4), 1), idle));
    lines = intervals > quiet ? (intervals - quiet) / (idle + 1) : 0;
  }
  if (lines <= 0) return 0;
  return saturating_add(saturating_multiply(lines, static_cast<std::int64_t>(kShortestFrameLine.size())),
                        fewest_time_digits(lines, tti_ms));
}

void check_log_report_fits(const RunParameters& parameters, bool kept) {
  const std::string& path = parameters.general.log_report_path;
  if (path.empty()) return;
  const std::optional<std::int64_t> free_bytes = free_bytes_for(path, kept);
  if (!free_bytes.has_value()) return;
  const std::int64_t pattern_length_bytes = regular_file_bytes(parameters.loss_generator.pattern_path);
  // The most any stream can need first: a disk with room for that needs no
  // look at the stream.
  StreamPrefix longest;
  longest.latest_due_ms = std::numeric_limits<std::int32_t>::max();
  const RadioLinkAgentSettings& link = parameters.radio_link_agent;
  if (least_log_report_bytes(link, longest, pattern_length_bytes) <= *free_bytes) return;
  const std::optional<StreamPrefix> prefix =
      scan_stream_prefix(parameters.packet_data_agent.input_path, parameters.packet_data_agent);
  if (!prefix.has_value()) return;
  const std::int64_t least_bytes = least_log_report_bytes(link, *prefix, pattern_length_bytes);
  if (least_bytes > *free_bytes) {
    fatal_error(
        "!!error in module %s: the log report %s needs at least %d bytes, more than the %d bytes free "
        "where it is written\n",
        "MAIN", path, least_bytes, *free_bytes);
  }
}

}  // namespace quillon
