// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/rtpdump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/rtp/rtp_records.h"

namespace quillon::stream {
namespace {

using rtp::testing::bytes_of;
using rtp::testing::raw_record;

// An rtpdump file assembled by hand, byte by byte.
class StreamToolRtpdumpTest : public ::testing::Test {
 public:
  void Line(const std::string& text) { file_ += text; }
  // Sixteen zero bytes fill the whole binary header: start time 8, source address 4, port 2 and
  // padding 2.
  void FileHeader() { file_ += std::string(16, '\0'); }
  // The two length fields are given apart from the bytes, so a test can make them disagree with
  // what really follows.
  void Packet(unsigned length, unsigned plen, std::uint32_t offset_ms, const std::string& bytes) {
    file_ += rtp::testing::rtpdump_packet(length, plen, offset_ms, bytes);
  }
  // Reads file_; returns the error, empty on success.
  std::string Read() {
    // The stream reads file_ in place, so file_ must not change before fclose(). Each call opens
    // it afresh at byte 0, so the same contents can be read twice.
    std::FILE* file = fmemopen(file_.data(), file_.size(), "rb");
    records_.clear();
    report_ = RtpdumpReport();
    std::string error;
    const bool ok = read_rtpdump(
        file, "dump",
        [&](const RtpRecord& record, std::string*) {
          // The sink sees the record only by const reference, so a copy is stored for the checks
          // made after reading.
          records_.push_back(rtp::testing::copy_record(record, record.timestamp_ms));
          return true;
        },
        &report_, &error);
    std::fclose(file);
    return ok ? "" : error;
  }

  std::string file_;
  std::vector<RtpRecord> records_;
  RtpdumpReport report_;
};

TEST_F(StreamToolRtpdumpTest, WritesTheRtpToolsLayout) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  RtpdumpSource source;
  source.address = 0xc0a80102;
  source.port = 5004;
  source.start_seconds = 0x01020304;
  ASSERT_TRUE(RtpdumpWriter::write_file_header(out, source));
  // open_memstream() settles the buffer and its size only on a flush or close, so the stream is
  // closed before either is used. The buffer is then the caller's to free.
  std::fclose(out);
  const std::string written(buffer, size);
  std::free(buffer);
  EXPECT_EQ(written, std::string("#!rtpplay1.0 192.168.1.2/5004\n") +
                         std::string("\x01\x02\x03\x04\0\0\0\0\xc0\xa8\x01\x02\x13\x8c\0\0", 16));
}

TEST_F(StreamToolRtpdumpTest, ReadsRtpPacketsAndSkipsRtcpAndShortOnes) {
  Line("#!rtpplay1.0 10.0.0.2/5004\n");
  FileHeader();
  // Two header bytes and twelve filler bytes make plen 14, and length adds the 8-byte record
  // header for 22.
  Packet(8 + 14, 14, 0, "\x80\x60" + std::string(12, 'a'));
  Packet(8 + 8, 0, 10, std::string(8, 'c'));        // RTCP
  // The length field agrees with the 12 bytes stored, so the file is well formed. Only plen 40
  // shows that the packet was cut, which is counted and not an error.
  Packet(8 + 12, 40, 20, std::string(12, 'h'));      // header only of a 40-byte packet
  Packet(8 + 13, 13, 40, "\x80\x61" + std::string(11, 'b'));
  ASSERT_EQ(Read(), "");
  // Skipped packets leave no record behind, so the second record is the fourth packet and carries
  // that packet's own offset, 40.
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(bytes_of(records_[0]), "\x80\x60" + std::string(12, 'a'));
  EXPECT_EQ(records_[0].timestamp_ms, 0);
  EXPECT_EQ(records_[1].size, 13);
  EXPECT_EQ(records_[1].timestamp_ms, 40);
  EXPECT_EQ(report_.rtcp_packets, 1u);
  EXPECT_EQ(report_.incomplete_packets, 1u);
}

TEST_F(StreamToolRtpdumpTest, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    // A lambda without captures converts to a plain function pointer, so each builder gets the
    // fixture as its argument.
    void (*build)(StreamToolRtpdumpTest&);
    const char* expected;
  } cases[] = {
      {"no magic", [](StreamToolRtpdumpTest& t) { t.Line("#!rtpplay2.0 x/1\n"); },
       "does not begin \"#!rtpplay1.0 \""},
      {"no newline", [](StreamToolRtpdumpTest& t) { t.Line("#!rtpplay1.0 10.0.0.2/5004"); },
       "not an rtpdump file"},
      {"short file header",
       [](StreamToolRtpdumpTest& t) { t.Line("#!rtpplay1.0 10.0.0.2/5004\n0123"); },
       "truncated rtpdump file header"},
      {"length below 8",
       [](StreamToolRtpdumpTest& t) {
         t.Line("#!rtpplay1.0 a/1\n");
         t.FileHeader();
         t.Packet(7, 0, 0, "");
       },
       "packet 0: length 7 is below 8"},
      {"truncated packet",
       [](StreamToolRtpdumpTest& t) {
         t.Line("#!rtpplay1.0 a/1\n");
         t.FileHeader();
         t.Packet(8 + 20, 20, 0, std::string(5, 'x'));
       },
       "packet 0: truncated"},
      {"half a packet header",
       [](StreamToolRtpdumpTest& t) {
         t.Line("#!rtpplay1.0 a/1\n");
         t.FileHeader();
         // Two bytes of the eight in a packet header. The length argument keeps the leading zero
         // byte.
         t.Line(std::string("\0\x10", 2));
       },
       "truncated packet header"},
      {"offset beyond 31 bits",
       [](StreamToolRtpdumpTest& t) {
         t.Line("#!rtpplay1.0 a/1\n");
         t.FileHeader();
         // Length 9 is the header plus one byte and matches what follows, so the offset alone is
         // at fault: 0x80000000 is one above 2^31 - 1.
         t.Packet(9, 1, 0x80000000u, "x");
       },
       "offset 2147483648 ms"},
  };
  for (const Case& c : cases) {
    // All cases share one fixture object, so the bytes of the previous case must go first.
    file_.clear();
    c.build(*this);
    // A file that is read without error gives an empty string, in which nothing is found, so a
    // wrongly accepted file fails here too.
    EXPECT_NE(Read().find(c.expected), std::string::npos) << c.name << ": " << Read();
  }
}

TEST_F(StreamToolRtpdumpTest, WriterAndReaderRoundTrip) {
  quillon::testing::ScratchDir directory;
  RtpdumpWriter writer{RtpdumpSource()};
  std::string error;
  ASSERT_TRUE(writer.open(directory.path_of("d.rtp"), &error)) << error;
  ASSERT_TRUE(writer.write(raw_record("\x80\x60 packet one", 0), 0, &error));
  // The largest 32-bit signed timestamp is also the largest offset the reader accepts, so this
  // record tests the upper edge in both directions.
  ASSERT_TRUE(writer.write(raw_record("\x80\x60 two", 2147483647), 1, &error));
  // A refused record does not spoil the writer: the commit below succeeds and the file holds just
  // the two earlier records.
  EXPECT_FALSE(writer.write(raw_record("late", -1), 2, &error));
  EXPECT_NE(error.find("cannot be negative"), std::string::npos);
  ASSERT_TRUE(writer.commit(&error)) << error;

  std::FILE* file = std::fopen(directory.path_of("d.rtp").c_str(), "rb");
  std::string contents;
  // The variable is an int so that a 0xff byte stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) contents.push_back(static_cast<char>(c));
  std::fclose(file);
  file_ = contents;
  ASSERT_EQ(Read(), "");
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(bytes_of(records_[0]), "\x80\x60 packet one");
  EXPECT_EQ(records_[1].timestamp_ms, 2147483647);
}

}  // namespace
}  // namespace quillon::stream
