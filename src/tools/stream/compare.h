// SPDX-License-Identifier: GPL-3.0-or-later
// Transitional: the comparison of streams lives in tools/rtp/compare.h. This
// header keeps the old names for the sources that still include it here, and
// goes once they include tools/rtp/compare.h.
#ifndef QUILLON_TOOLS_STREAM_COMPARE_H_
#define QUILLON_TOOLS_STREAM_COMPARE_H_

#include "tools/rtp/compare.h"
#include "tools/stream/stream_io.h"

namespace quillon::tools {
using rtp::CompareSummary;
using rtp::PacketFate;
}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_STREAM_COMPARE_H_
