#include "support/link_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "common/le_coding.h"

namespace quillon::testing {

std::string LinkSettings::text() const {
  std::string t;
  t += "- nominal radio bearer bitrate (in kbit/s): " + bitrate + "\n";
  t += "- frame size (in bits): " + frame_size + "\n";
  t += "- radio link agent header size (in bytes): " + header + "\n";
  t += "- acknowledged mode (y/n): " + acknowledged + "\n";
  t += "- fully-persistent ARQ (y/n): " + fully_persistent + "\n";
  if (max_retransmissions) {
    t += "- maximum number of retransmissions per frame in acknowledged mode: " +
         *max_retransmissions + "\n";
  }
  return t;
}

TextStream::TextStream(const std::string& text)
    : text_(text), file_(fmemopen(text_.data(), text_.size(), "r")) {
  if (file_ == nullptr) throw std::runtime_error("fmemopen failed");
}

TextStream::~TextStream() { std::fclose(file_); }

std::string TextStream::rest() {
  std::string unread;
  for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) unread.push_back(static_cast<char>(c));
  return unread;
}

ScopedDirectory::ScopedDirectory(const std::string& dir) {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr || ::chdir(dir.c_str()) != 0) {
    throw std::runtime_error("cannot change directory");
  }
  previous_ = buffer;
}

ScopedDirectory::~ScopedDirectory() {
  if (::chdir(previous_.c_str()) != 0) std::abort();
}

LinkBench::LinkBench(const std::vector<RtpRecord>& records, const LinkSettings& settings,
                     const std::string& system_type) {
  dir.write("input.rtp", rtp_stream(records));
  log_ = std::fopen(dir.path_of("log.txt").c_str(), "w");
  if (log_ == nullptr) throw std::runtime_error("cannot open log");
  TextStream packet_section(
      "- file containing the input RTP stream: " + dir.path_of("input.rtp") + "\n" +
      "- file containing the output RTP stream: " + dir.path_of("output.rtp") + "\n" +
      "- 3GPP/3GPP2 system type (UMTS or CDMA-2000): " + system_type + "\n" +
      "- compressed RTP/UDP/IP header size (in bytes): 3\n" +
      "- packet agent header size (in bytes): 1\n");
  packets.init(packet_section.get(), log_, "", "");
  TextStream link_section(settings.text());
  link.init(link_section.get(), log_, &packets);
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
  if (!sent) throw std::runtime_error("get_next_frame yielded no frame");
  return frame;
}

std::string LinkBench::link_log() {
  std::fflush(log_);
  const std::string whole = dir.read("log.txt").value_or("");
  const std::string fresh = whole.substr(log_read_bytes_);
  log_read_bytes_ = whole.size();
  std::string lines;
  std::size_t start = 0;
  while (start < fresh.size()) {
    std::size_t end = fresh.find('\n', start);
    end = end == std::string::npos ? fresh.size() : end + 1;
    const std::string line = fresh.substr(start, end - start);
    if (line.rfind("RADIO-LINK-AGENT:", 0) == 0) lines += line;
    start = end;
  }
  return lines;
}

std::vector<std::pair<std::int32_t, std::int32_t>> LinkBench::delivered() {
  packets.close_streams();
  const std::string bytes = dir.read("output.rtp").value_or("");
  std::vector<std::pair<std::int32_t, std::int32_t>> records;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::int32_t size = decode_le32(raw);
    records.emplace_back(size, decode_le32(raw + 4));
    at += 8 + static_cast<std::size_t>(size);
  }
  return records;
}

}  // namespace quillon::testing
