// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-stream's rtpdump reader on a whole file. Every record it
// hands on must hold its size in bytes and be one that the simulator's record
// writer can write.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.h"
#include "tools/stream/rtpdump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* input = quillon::fuzz::memory_file(data, size, "rb");
  std::FILE* output = quillon::fuzz::memory_file(nullptr, 0, "wb");
  quillon::stream::RtpdumpReport report;
  std::string error;
  std::uint64_t records = 0;
  const bool read = quillon::stream::read_rtpdump(
      input, "fuzz.rtpdump",
      [&](const quillon::RtpRecord& slot, std::string*) {
        FUZZ_CHECK(slot.size >= 0 && slot.timestamp_ms >= 0);
        FUZZ_CHECK(slot.size == 0 || slot.data != nullptr);
        if (slot.size > 0) {
          FUZZ_CHECK(quillon::write_record(output, slot) == quillon::RecordWriteStatus::kWritten);
        }
        ++records;
        return true;
      },
      &report, &error);
  FUZZ_CHECK(read || !error.empty());
  FUZZ_CHECK(report.rtp_packets == records);
  std::fclose(output);
  std::fclose(input);
  return 0;
}
