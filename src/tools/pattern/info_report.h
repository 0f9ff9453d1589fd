// SPDX-License-Identifier: GPL-3.0-or-later
// The results of `quillon-pattern info`, as aligned text or as one JSON object
// (tools/common/json_output.h); rates in the text as the simulator writes them.
#ifndef QUILLON_TOOLS_PATTERN_INFO_REPORT_H_
#define QUILLON_TOOLS_PATTERN_INFO_REPORT_H_

#include <optional>
#include <string>

#include "tools/pattern/block_summary.h"
#include "tools/pattern/pattern_analysis.h"

namespace quillon::pattern {

// `value` with up to nine significant digits, as for a command line.
std::string format_number(double value);

// With `blocks`, the block error rate follows the bit error rate.
std::string info_text(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames,
                      const std::optional<BlockSummary>& blocks = std::nullopt);
std::string info_json(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames,
                      const std::optional<BlockSummary>& blocks = std::nullopt);

}  // namespace quillon::pattern

#endif  // QUILLON_TOOLS_PATTERN_INFO_REPORT_H_
