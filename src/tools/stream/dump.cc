// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/dump.h"

#include <cinttypes>

#include "tools/rtp/rtp_header.h"

namespace quillon::stream {

// Prints stream records as a table, in CSV or in fixed-width text. The two functions share no
// state, so the caller has to pass the same format to both, and the order and widths of the
// columns in the heading must be kept in step with those of the lines. Each record is parsed for
// an RTP header as it is printed, and a failed parse still produces a full row.
void write_dump_heading(std::FILE* out, DumpFormat format) {
  if (format == DumpFormat::kCsv) {
    std::fputs("index,size_bytes,timestamp_ms,version,marker,payload_type,"
               "sequence,rtp_timestamp,ssrc\n",
               out);
  } else {
    std::fputs("   index    size  timestamp_ms  V  M   PT    seq  rtp_timestamp"
               "        ssrc\n",
               out);
  }
}

void write_dump_line(std::FILE* out, DumpFormat format, std::uint64_t index,
                     const RtpRecord& record) {
  rtp::RtpHeader header;
  const bool is_rtp =
      rtp::parse_rtp_header(record.data.get(), static_cast<std::size_t>(record.size), &header);
  if (format == DumpFormat::kCsv) {
    std::fprintf(out, "%" PRIu64 ",%" PRId32 ",%" PRId32, index, record.size,
                 record.timestamp_ms);
    if (is_rtp) {
      std::fprintf(out, ",%u,%d,%u,%u,%" PRIu32 ",%" PRIu32 "\n", header.version,
                   header.marker ? 1 : 0, header.payload_type,
                   static_cast<unsigned>(header.sequence), header.rtp_timestamp,
                   header.ssrc);
    } else {
      // Six commas make six empty fields, which with index, size and timestamp gives the nine
      // columns of the heading.
      std::fputs(",,,,,,\n", out);
    }
    return;
  }
  std::fprintf(out, "%8" PRIu64 " %7" PRId32 " %13" PRId32, index, record.size,
               record.timestamp_ms);
  if (is_rtp) {
    std::fprintf(out, "  %u  %d  %3u  %5u  %13" PRIu32 "  0x%08" PRIx32 "\n",
                 header.version, header.marker ? 1 : 0, header.payload_type,
                 static_cast<unsigned>(header.sequence), header.rtp_timestamp,
                 header.ssrc);
  } else {
    std::fputs("  -  -    -      -              -           -\n", out);
  }
}

}  // namespace quillon::stream
