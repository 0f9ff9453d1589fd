// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/generated_channel.h"

#include <algorithm>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/pattern_models/pattern_generator.h"
#include "tools/pattern_models/wcdma_options.h"
#include "tools/pattern_models/wcdma_pattern.h"
#include "tools/rtp/stream_io.h"

namespace quillon::sweep {

namespace {

// Header bytes each packet may carry on the link beyond its own bytes
// (compressed header, agent header, radio link headers of its frames).
constexpr std::int64_t kHeaderAllowanceBytes = 64;
constexpr std::int64_t kMarginBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 1 << 16;

}  // namespace

// Adds up the records in one pass, reusing a single slot. An empty stream succeeds with all fields
// zero; after a read error the extent holds only what was counted so far.
bool measure_stream(const std::string& path, StreamExtent* extent, std::string* error) {
  rtp::StreamReader reader;
  if (!reader.open(path, error)) return false;
  RtpRecord slot;
  *extent = StreamExtent{};
  while (true) {
    const auto result = reader.next(slot, error);
    if (result == rtp::StreamReader::Result::kError) return false;
    if (result == rtp::StreamReader::Result::kEnd) return true;
    ++extent->packets;
    extent->bytes += slot.size;
    // Keeps the greatest timestamp, so records out of time order cannot lower it.
    extent->last_ms = std::max<std::int64_t>(extent->last_ms, slot.timestamp_ms);
  }
}

// For 100 packets with 4000 bytes in all, the last at 29000 ms, at 64 kbit/s: time gives 30000 *
// 64 / 8 = 240000 bytes, data 4000 + 6400 = 10400, and the doubled sum plus the margin is 566336.
std::int64_t generated_pattern_bytes(const StreamExtent& extent, std::int32_t bitrate_kbps) {
  // One bit per millisecond is one kbit/s: the link sends bitrate bits every
  // millisecond while the stream lasts, and at least the stream's data.
  const std::int64_t time_bytes = (extent.last_ms + 1000) * bitrate_kbps / 8;
  const std::int64_t data_bytes = extent.bytes + extent.packets * kHeaderAllowanceBytes;
  const std::int64_t bytes = 2 * (time_bytes + data_bytes) + kMarginBytes;
  // The cap wins over the estimate, so a very long stream gets a shorter pattern than computed.
  return std::min(bytes, kLongestPatternBytes);
}

bool channel_model(ChannelKind kind, const std::string& ber, const std::string& mean_burst_bits,
                   const std::string& bad_ber, pattern_models::GilbertElliott* model,
                   std::string* error) {
  // The uniform channel needs only `ber` and cannot fail here; the other texts are not even
  // parsed.
  if (kind == ChannelKind::kUniform) {
    *model = pattern_models::uniform_channel(canonical_value(ber));
    return true;
  }
  // The good state is error-free, as in the pattern tool's default.
  return pattern_models::derive_from_friendly(canonical_value(ber),
                                              canonical_value(mean_burst_bits),
                                              canonical_value(bad_ber), 0.0, model, error);
}

// Fills and writes the pattern piece by piece, so memory use stays at one chunk whatever the
// length. 150000 bytes go out as 65536, 65536 and 18928.
bool write_generated_pattern(const std::string& path, const pattern_models::GilbertElliott& model,
                             std::uint64_t seed, std::int64_t bytes, std::string* error) {
  tools::AtomicOutputFile output;
  if (!output.open(path, error)) return false;
  pattern_models::PatternGenerator generator(model, seed);
  std::vector<unsigned char> chunk(kChunkBytes);
  for (std::int64_t left = bytes; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::int64_t>(left, kChunkBytes));
    generator.fill(chunk.data(), now);
    if (std::fwrite(chunk.data(), 1, now, output.stream()) != now) break;  // commit reports it
    left -= static_cast<std::int64_t>(now);
  }
  return output.commit(error);
}

// Asks `value_of` for each known option and collects the answers as name and text pairs. On
// failure *settings is left untouched.
bool link_settings(const std::function<std::string(const std::string&)>& value_of,
                   channel::LinkSettings* settings, std::string* error) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const pattern_models::WcdmaOptionName& option : pattern_models::wcdma_option_names()) {
    std::string value = value_of(link_factor_key(option.name));
    // An empty answer means the option is not a factor, so it is left out rather than passed on as
    // an empty text.
    if (!value.empty()) values.emplace_back(option.name, value);
  }
  const std::optional<channel::LinkSettings> link =
      pattern_models::wcdma_settings_of(values, error);
  if (!link) return false;
  *settings = *link;
  return true;
}

bool write_link_pattern(const std::string& path, channel::LinkSettings settings, std::uint64_t seed,
                        std::int64_t bytes, std::string* error) {
  tools::AtomicOutputFile output;
  if (!output.open(path, error)) return false;
  // `settings` is a copy, so the caller can reuse one link for many seeds; any seed already in it
  // is replaced.
  settings.seed = seed;
  pattern_models::write_wcdma_pattern(settings, static_cast<std::uint64_t>(bytes), output.stream(),
                                      nullptr);
  return output.commit(error);
}

}  // namespace quillon::sweep
