// SPDX-License-Identifier: GPL-3.0-or-later
// Transitional: this model lives in tools/pattern_models/wcdma_pattern.h. This header
// keeps the old path and names for the sources that still use them, and goes
// once they include tools/pattern_models/wcdma_pattern.h.
#ifndef QUILLON_TOOLS_PATTERN_WCDMA_PATTERN_H_
#define QUILLON_TOOLS_PATTERN_WCDMA_PATTERN_H_

#include "tools/pattern_models/wcdma_pattern.h"

namespace quillon::tools {
namespace pattern = ::quillon::pattern_models;
}  // namespace quillon::tools

#endif  // QUILLON_TOOLS_PATTERN_WCDMA_PATTERN_H_
