// SPDX-License-Identifier: GPL-3.0-or-later
// Transitional: reading and writing stream files lives in tools/rtp/stream_io.h.
// This header keeps the old names for the sources that still include it here,
// and goes once they include tools/rtp/stream_io.h.
#ifndef QUILLON_TOOLS_STREAM_STREAM_IO_H_
#define QUILLON_TOOLS_STREAM_STREAM_IO_H_

#include "tools/rtp/stream_io.h"

namespace quillon::tools {
using rtp::StreamReader;
}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_STREAM_STREAM_IO_H_
