// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the RTP stream record reader on a whole input file, with the clock
// moving forward after every record that is not yet due (by a fuzzed step that
// doubles while the same record waits), and
// writes every record taken back out with the record writer. Checks the
// reader's promises: a record not yet due leaves the file where it was, a
// taken record is due and holds its size in bytes, the end of the stream is
// final, and a record written back is byte for byte the record read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "common/rtp_stream_file.h"

using quillon::RtpRecord;
using quillon::RecordReadStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sets the clock's step; the rest is the stream file.
  if (size < 1) return 0;
  const std::int32_t first_step_ms = 1 + data[0];
  ++data;
  --size;

  std::FILE* input = quillon::fuzz::memory_file(data, size, "rb");
  std::FILE* output = quillon::fuzz::memory_file(nullptr, 0, "wb");
  std::int32_t now_ms = 0;
  std::int32_t step_ms = first_step_ms;
  // Every read takes a record, ends the stream or moves the clock, and a
  // record waits at most 32 doubling steps, so the reads are bounded.
  for (;;) {
    const long before = std::ftell(input);
    RtpRecord slot;
    const quillon::RecordReadResult result = quillon::read_next_record(input, now_ms, slot);
    if (result.status == RecordReadStatus::kNotYetDue) {
      FUZZ_CHECK(std::ftell(input) == before);
      FUZZ_CHECK(slot.size == 0 && slot.data == nullptr);
      FUZZ_CHECK(now_ms < INT32_MAX);
      now_ms = now_ms > INT32_MAX - step_ms ? INT32_MAX : now_ms + step_ms;
      step_ms = step_ms > INT32_MAX / 2 ? INT32_MAX : step_ms * 2;
      continue;
    }
    if (result.status != RecordReadStatus::kTaken) {
      FUZZ_CHECK(slot.size == 0 && slot.data == nullptr);
      if (result.status == RecordReadStatus::kEndOfStream) {
        RtpRecord after_end;
        FUZZ_CHECK(quillon::read_next_record(input, INT32_MAX, after_end).status ==
                   RecordReadStatus::kEndAlreadyReached);
      }
      break;
    }
    FUZZ_CHECK(slot.size == result.size && slot.size > 0 && slot.data != nullptr);
    FUZZ_CHECK(slot.timestamp_ms <= now_ms);
    step_ms = first_step_ms;
    const long after = std::ftell(input);
    FUZZ_CHECK(after - before == quillon::RECORD_HEADER_BYTES + slot.size);

    const long written_before = std::ftell(output);
    FUZZ_CHECK(quillon::write_record(output, slot) == quillon::RecordWriteStatus::kWritten);
    const std::string written = quillon::fuzz::contents_of(output);
    FUZZ_CHECK(written.size() == static_cast<std::size_t>(written_before + (after - before)));
    FUZZ_CHECK(std::memcmp(written.data() + written_before, data + before,
                           static_cast<std::size_t>(after - before)) == 0);
  }
  std::fclose(output);
  std::fclose(input);
  return 0;
}
