// The results of `quillon-pattern info`, as aligned text or as one JSON object
// (tools/common/json_output.h); rates in the text as the simulator writes them.
#ifndef QUILLON_TOOLS_PATTERN_INFO_REPORT_H_
#define QUILLON_TOOLS_PATTERN_INFO_REPORT_H_

#include <optional>
#include <string>

#include "tools/pattern/pattern_analysis.h"

namespace quillon::tools::pattern {

// `value` with up to nine significant digits, as for a command line.
std::string format_number(double value);

std::string info_text(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames);
std::string info_json(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames);

}  // namespace quillon::tools::pattern

#endif  // QUILLON_TOOLS_PATTERN_INFO_REPORT_H_
