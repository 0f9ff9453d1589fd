// SPDX-License-Identifier: GPL-3.0-or-later
// The record rules on real files: what one reading takes, where it leaves the
// file, and what one writing appends.
#include "common/rtp_stream_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

// A temporary binary file holding `bytes`, positioned at its start.
class StreamFile {
 public:
  // The rewind does more than go back to offset 0: on a stream open for both writing and reading,
  // C requires a flush or a repositioning before a read may follow a write.
  explicit StreamFile(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::rewind(file_);
  }
  ~StreamFile() { std::fclose(file_); }
  // The object owns its stream, so a copy would close the same FILE a second time.
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  std::FILE* get() const { return file_; }
  long position() const { return std::ftell(file_); }

 private:
  std::FILE* file_;
};

// Byte i is 0xA0 + i, so a packet of 10 runs from 0xA0 to 0xA9. Neighbouring bytes differ, which
// makes a shifted or shortened packet show up in a comparison.
std::string packet_of(std::int32_t size_bytes) {
  std::string packet;
  for (std::int32_t i = 0; i < size_bytes; ++i) packet.push_back(static_cast<char>(0xA0 + i));
  return packet;
}

TEST(RtpStreamFileTest, OneReadingOfEachKindOfFile) {
  // 18 bytes in all: 4 of size, 4 of timestamp, 10 of packet. The shortened cases below are cut
  // from it.
  const std::string record_30 = rtp_record(10, 30, packet_of(10));
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t now_ms;
    RecordReadStatus status;
    std::int32_t size;
    long position_after;  // -1: not looked at (the run ends there)
  };
  // The cases also fix the order of the checks. A size of -5 is illegal although its timestamp 900
  // is still ahead of time 0, so size is judged before due time. The record cut to 12 bytes (4 of
  // its 10 packet bytes) is merely not yet due at 29 and unreadable at 30, so the packet is not
  // judged until the record is due. An unreadable timestamp or packet still reports the size that
  // was read.
  const Case cases[] = {
      {"empty file", "", 0, RecordReadStatus::kEndOfStream, 0, -1},
      {"one stray byte", "\x07", 0, RecordReadStatus::kEndOfStream, 0, -1},
      {"three stray bytes", "\x07\x00\x00", 0, RecordReadStatus::kEndOfStream, 0, -1},
      {"size field only", record_30.substr(0, 4), 100, RecordReadStatus::kTimestampUnreadable, 10,
       -1},
      {"inside the timestamp", record_30.substr(0, 7), 100, RecordReadStatus::kTimestampUnreadable,
       10, -1},
      {"size 0", rtp_record(0, 0, ""), 100, RecordReadStatus::kIllegalSize, 0, -1},
      {"negative size, not yet due", rtp_record(-5, 900, "abc"), 0, RecordReadStatus::kIllegalSize,
       -5, -1},
      {"future timestamp", record_30, 29, RecordReadStatus::kNotYetDue, 10, 0},
      {"timestamp equal to the time", record_30, 30, RecordReadStatus::kTaken, 10, 18},
      {"negative timestamp", rtp_record(1, -7, "x"), 0, RecordReadStatus::kTaken, 1, 9},
      {"header only packet", rtp_record(12, 0, packet_of(12)), 0, RecordReadStatus::kTaken, 12, 20},
      {"broken packet not yet due", record_30.substr(0, 12), 29, RecordReadStatus::kNotYetDue, 10,
       0},
      {"broken packet once due", record_30.substr(0, 12), 30, RecordReadStatus::kDataUnreadable, 10,
       -1},
      {"size far beyond the file", rtp_record(INT32_MAX, 0, "abc"), 0,
       RecordReadStatus::kDataUnreadable, INT32_MAX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream and an empty slot per case, so neither an end-of-file flag nor old slot
    // contents carry over.
    StreamFile file(c.bytes);
    RtpRecord slot;
    const RecordReadResult result = read_next_record(file.get(), c.now_ms, slot);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.size, c.size);
    // A taken record leaves the file right behind it, at 8 + size: 18 for a packet of 10, 9 for a
    // packet of 1. One that is not yet due leaves it at 0, the record's start.
    if (c.position_after >= 0) {
      EXPECT_EQ(file.position(), c.position_after);
    }
    if (c.status == RecordReadStatus::kTaken) {
      EXPECT_EQ(slot.size, c.size);
      // The taken cases hold exactly one record, so what follows the 8 header bytes is the whole
      // packet.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data.get()), slot.size),
                c.bytes.substr(8));
    } else {
      EXPECT_EQ(slot.size, 0);  // only a taken record fills the slot
      EXPECT_EQ(slot.timestamp_ms, 0);
      EXPECT_EQ(slot.data, nullptr);
    }
    // The same bytes held in memory are judged alike, every record being due.
    if (c.status != RecordReadStatus::kNotYetDue) {
      // decode_record is given no current time, which is why the cases that are not yet due are
      // left out.
      std::int32_t timestamp_ms = 0;
      const RecordReadResult decoded = decode_record(
          reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &timestamp_ms);
      EXPECT_EQ(decoded.status, c.status);
      EXPECT_EQ(decoded.size, c.size);
      // For a record that fails, both sides must be 0: the broken packet carries timestamp 30, yet
      // decode_record may not hand it out.
      EXPECT_EQ(timestamp_ms, slot.timestamp_ms);
    }
  }
}

TEST(RtpStreamFileTest, EndOfStreamIsMetOnceAndThenReportedAsAlreadyReached) {
  // The two bytes after the 11-byte record are too few for a size field, so the second reading
  // meets the end inside it.
  StreamFile file(rtp_record(3, 0, "abc") + "\x01\x02");
  RtpRecord slot;
  EXPECT_EQ(read_next_record(file.get(), 0, slot).status, RecordReadStatus::kTaken);
  // A slot of its own, since the first one already holds data and could not show that the end
  // leaves a slot empty.
  RtpRecord next;
  EXPECT_EQ(read_next_record(file.get(), 0, next).status, RecordReadStatus::kEndOfStream);
  EXPECT_EQ(read_next_record(file.get(), 0, next).status, RecordReadStatus::kEndAlreadyReached);
  EXPECT_EQ(read_next_record(file.get(), 0, next).status, RecordReadStatus::kEndAlreadyReached);
  EXPECT_EQ(next.data, nullptr);
}

TEST(RtpStreamFileTest, FutureRecordIsOfferedAgainUnchangedUntilDue) {
  StreamFile file(rtp_record(2, 0, "pq") + rtp_record(4, 30, "wxyz"));
  RtpRecord first;
  ASSERT_EQ(read_next_record(file.get(), 0, first).status, RecordReadStatus::kTaken);
  // Offset 10, behind the first record's 8 + 2 bytes. Starting past 0 tells a return to the
  // record's start from a return to the file's start.
  const long record_start = file.position();
  RtpRecord slot;
  for (const std::int32_t now_ms : {0, 10, 29}) {
    EXPECT_EQ(read_next_record(file.get(), now_ms, slot).status, RecordReadStatus::kNotYetDue);
    EXPECT_EQ(file.position(), record_start);
  }
  // Due at exactly 30, and complete: the three refusals before it used up none of the record's
  // bytes.
  ASSERT_EQ(read_next_record(file.get(), 30, slot).status, RecordReadStatus::kTaken);
  EXPECT_EQ(slot.size, 4);
  EXPECT_EQ(slot.timestamp_ms, 30);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.data.get()), 4), "wxyz");
}

TEST(RtpStreamFileTest, RecordsAreTakenInFileOrderWhateverTheirTimestamps) {
  // Nine bytes a record. At time 50 the first two are due although 40 stands before 20; the third,
  // at 60, is refused and the file stays at 2 * 9 = 18.
  StreamFile file(rtp_record(1, 40, "a") + rtp_record(1, 20, "b") + rtp_record(1, 60, "c"));
  RtpRecord slots[3];
  EXPECT_EQ(read_next_record(file.get(), 50, slots[0]).status, RecordReadStatus::kTaken);
  EXPECT_EQ(slots[0].timestamp_ms, 40);
  EXPECT_EQ(read_next_record(file.get(), 50, slots[1]).status, RecordReadStatus::kTaken);
  EXPECT_EQ(slots[1].timestamp_ms, 20);
  EXPECT_EQ(read_next_record(file.get(), 50, slots[2]).status, RecordReadStatus::kNotYetDue);
  EXPECT_EQ(file.position(), 18);
}

TEST(RtpStreamFileTest, WrittenRecordIsSizeTimestampAndPacketBytes) {
  std::FILE* out = std::tmpfile();
  RtpRecord slot;
  slot.size = 14;
  slot.timestamp_ms = -2;
  slot.data.reset(new unsigned char[14]);
  const std::string packet = packet_of(14);
  std::copy(packet.begin(), packet.end(), slot.data.get());
  ASSERT_EQ(write_record(out, slot), RecordWriteStatus::kWritten);
  // Four different bytes, so a wrong byte order cannot go unnoticed. The same slot is written
  // again, so the first writing must have left its packet in place.
  slot.timestamp_ms = 0x01020304;
  ASSERT_EQ(write_record(out, slot), RecordWriteStatus::kWritten);

  // Two records of 8 + 14 = 22 bytes.
  std::string bytes(2 * 22, '\0');
  // Also flushes the written records and allows the change from writing to reading.
  std::rewind(out);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  EXPECT_EQ(std::fgetc(out), EOF);  // nothing else is written
  std::fclose(out);
  EXPECT_EQ(bytes, rtp_record(14, -2, packet) + rtp_record(14, 0x01020304, packet));
  // Checked against literal bytes, independently of rtp_record: both fields are little-endian, 14
  // as 0e 00 00 00 and -2 in two's complement as fe ff ff ff. The length 8 is passed because the
  // literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x0e\0\0\0\xfe\xff\xff\xff", 8));
}

TEST(RtpStreamFileTest, WritesToAFullDeviceFail) {
  RtpRecord slot;
  slot.size = 5;
  slot.data.reset(new unsigned char[5]());
  ScratchDir device_dir;
  if (!make_full_device(device_dir, "full")) {
    GTEST_SKIP() << "a device of the test's own needs root";
  }
  std::FILE* unbuffered = std::fopen(device_dir.path_of("full").c_str(), "wb");
  ASSERT_NE(unbuffered, nullptr);
  // Without a buffer the size field goes to the device at once and fails there; buffered, the 13
  // bytes of the record would fit in memory and the error would come at a later flush. setvbuf has
  // to precede any other operation on the stream.
  std::setvbuf(unbuffered, nullptr, _IONBF, 0);
  EXPECT_EQ(write_record(unbuffered, slot), RecordWriteStatus::kSizeNotWritten);
  std::fclose(unbuffered);

  // A stream that has failed once may still take bytes into its buffer; none
  // of them counts as written.
  ScratchDir dir;
  std::FILE* failed = std::fopen(dir.path_of("out.rtp").c_str(), "wb");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(std::fgetc(failed), EOF);  // reading a write-only stream sets its error flag
  ASSERT_NE(std::ferror(failed), 0);
  // The file itself could take the bytes, so the result has to come from the error flag that was
  // set beforehand.
  EXPECT_EQ(write_record(failed, slot), RecordWriteStatus::kSizeNotWritten);
  std::fclose(failed);
}

}  // namespace
}  // namespace quillon::testing
