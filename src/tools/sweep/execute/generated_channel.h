// SPDX-License-Identifier: GPL-3.0-or-later
// Error patterns made per run from a channel model, with the pattern tool's
// own generator, so that a run of the sweep and `quillon-pattern generate`
// with the same model and seed see the same bits.
//
// A generated pattern is made long enough that no run wraps round it: the
// bits the link sends while the stream lasts plus the bits of the stream's
// data, with a margin. Should a run still reach the end (retransmissions can
// stretch a run without bound), the job runs it again on a pattern twice as
// long; the first bytes of a seed's pattern do not depend on its length, so
// the result is the run's result on an endless pattern.
#ifndef QUILLON_TOOLS_SWEEP_EXECUTE_GENERATED_CHANNEL_H_
#define QUILLON_TOOLS_SWEEP_EXECUTE_GENERATED_CHANNEL_H_

#include <cstdint>
#include <functional>
#include <string>

#include "tools/channel/link_settings.h"
#include "tools/common/pattern_limits.h"
#include "tools/pattern_models/gilbert_elliott.h"
#include "tools/sweep/plan/experiment.h"

namespace quillon::sweep {

using tools::kLongestPatternBytes;

struct StreamExtent {
  std::int64_t packets = 0;
  std::int64_t bytes = 0;       // packet bytes
  std::int64_t last_ms = 0;     // the last record's time
};

// Reads the stream's records once. False with *error on a read failure.
bool measure_stream(const std::string& path, StreamExtent* extent, std::string* error);

// The length to generate for a run of the stream at the bitrate. REQUIRES: bitrate_kbps > 0.
std::int64_t generated_pattern_bytes(const StreamExtent& extent, std::int32_t bitrate_kbps);

// The chain of a channel with the given values (texts as the experiment keeps
// them; mean_burst_bits and bad_ber unused for the uniform channel). False
// with *error when no chain has them.
bool channel_model(ChannelKind kind, const std::string& ber, const std::string& mean_burst_bits,
                   const std::string& bad_ber, pattern_models::GilbertElliott* model,
                   std::string* error);

// Writes `bytes` bytes of the model's pattern for `seed` to `path`.
bool write_generated_pattern(const std::string& path, const pattern_models::GilbertElliott& model,
                             std::uint64_t seed, std::int64_t bytes, std::string* error);

// The simulated link of a condition (--channel wcdma) whose link factors
// `value_of(key)` gives (speed_kmh for --speed-kmh; empty: not a factor),
// read as `quillon-pattern generate --model wcdma` reads its options. False
// with *error when they make no link.
bool link_settings(const std::function<std::string(const std::string&)>& value_of,
                   channel::LinkSettings* settings, std::string* error);

// Writes `bytes` bytes of the link's pattern for `seed` to `path`: the bytes
// of `quillon-pattern generate --model wcdma` with the same options and seed.
bool write_link_pattern(const std::string& path, channel::LinkSettings settings, std::uint64_t seed,
                        std::int64_t bytes, std::string* error);

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_EXECUTE_GENERATED_CHANNEL_H_
