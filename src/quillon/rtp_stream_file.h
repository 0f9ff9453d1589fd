// SPDX-License-Identifier: GPL-3.0-or-later
// The RTP stream file that a run reads and writes, for the programs around
// the simulator: its record (RtpRecord), reading and writing records as a run
// does, and the signed 32-bit little-endian integers of the format.
#ifndef QUILLON_QUILLON_RTP_STREAM_FILE_H_
#define QUILLON_QUILLON_RTP_STREAM_FILE_H_

#include "common/le_coding.h"
#include "common/rtp_stream_file.h"

#endif  // QUILLON_QUILLON_RTP_STREAM_FILE_H_
