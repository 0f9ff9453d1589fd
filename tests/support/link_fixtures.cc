// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/link_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "common/le_coding.h"

namespace quillon::testing {

// Sets up a real packet data agent and a radio link agent over files in a scratch directory, and
// reads back what they log and write. The settings go through a whole parameter file, so the tests
// get the values a run would parse from the same text. The bench writes the input and opens the
// log before either agent is initialised, then passes the packet agent to the link agent twice.
// Both agents write to one log file, from which link_log takes its own agent's new lines.
RadioLinkAgentSettings LinkSettings::read() const {
  ParameterFile file;
  file.bitrate = bitrate;
  file.frame_size = frame_size;
  file.link_header = header;
  file.acknowledged = acknowledged;
  file.fully_persistent = fully_persistent;
  file.max_retransmissions = max_retransmissions;
  return file.read().radio_link_agent;
}

ScopedDirectory::ScopedDirectory(const std::string& dir) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr || ::chdir(dir.c_str()) != 0) {
    throw std::runtime_error("cannot change directory");
  }
  previous_ = buffer;
}

ScopedDirectory::~ScopedDirectory() {
  // Later tests would run in the wrong directory, and a destructor must not throw, so the process
  // ends here.
  if (::chdir(previous_.c_str()) != 0) std::abort();
}

LinkBench::LinkBench(const std::vector<RecordSpec>& records, const LinkSettings& settings,
                     const std::string& system_type) {
  dir.write("input.rtp", rtp_stream(records));
  log_ = std::fopen(dir.path_of("log.txt").c_str(), "w");
  if (log_ == nullptr) throw std::runtime_error("cannot open log");
  packets.init({dir.path_of("input.rtp"), dir.path_of("output.rtp"), system_type, 3, 1}, files,
               log_);
  link.init(settings.read(), log_, &packets, &packets, kBenchPatternLengthBytes);
  // Called for its side effect: it moves log_read_bytes_ past everything written so far.
  link_log();  // the init lines are the business of the init tests
}

LinkBench::~LinkBench() {
  packets.close_streams();
  std::fclose(log_);
}

std::unique_ptr<RadioLinkFrame> LinkBench::send() {
  std::unique_ptr<RadioLinkFrame> frame;
  const bool sent = link.get_next_frame(&frame);
  EXPECT_TRUE(sent);
  // EXPECT_TRUE only records the failure; the throw keeps the caller from using a null frame.
  if (!sent) throw std::runtime_error("get_next_frame yielded no frame");
  return frame;
}

std::string LinkBench::link_log() {
  // The log is read back through its path, so text still in the stdio buffer must reach the file
  // first.
  std::fflush(log_);
  const std::string whole = dir.read("log.txt").value_or("");
  const std::string fresh = whole.substr(log_read_bytes_);
  log_read_bytes_ = whole.size();
  return log_lines_of(fresh, "RADIO-LINK-AGENT");
}

std::vector<std::pair<std::int32_t, std::int32_t>> LinkBench::delivered() {
  packets.close_streams();
  const std::string bytes = dir.read("output.rtp").value_or("");
  std::vector<std::pair<std::int32_t, std::int32_t>> records;
  std::size_t at = 0;
  // A record is an 8-byte header, size then timestamp, followed by size bytes: a size of 40 moves
  // on by 48. Fewer than 8 bytes at the end are ignored.
  while (at + 8 <= bytes.size()) {
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::int32_t size = decode_le32(raw);
    records.emplace_back(size, decode_le32(raw + 4));
    at += 8 + static_cast<std::size_t>(size);
  }
  return records;
}

}  // namespace quillon::testing
