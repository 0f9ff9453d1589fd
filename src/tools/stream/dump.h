// SPDX-License-Identifier: GPL-3.0-or-later
// One line per record for `quillon-stream dump`: index, size, timestamp and,
// when the packet carries an RTP version 2 header, its fields.
#ifndef QUILLON_TOOLS_STREAM_DUMP_H_
#define QUILLON_TOOLS_STREAM_DUMP_H_

#include <cstdint>
#include <cstdio>

#include "quillon/rtp_stream_file.h"

namespace quillon::stream {

enum class DumpFormat { kText, kCsv };

// Column titles; written once before the first record.
void write_dump_heading(std::FILE* out, DumpFormat format);
// One record; packets without an RTP v2 header leave the RTP columns empty
// (CSV) or show "-" (text).
void write_dump_line(std::FILE* out, DumpFormat format, std::uint64_t index,
                     const RtpRecord& record);

}  // namespace quillon::stream

#endif  // QUILLON_TOOLS_STREAM_DUMP_H_
