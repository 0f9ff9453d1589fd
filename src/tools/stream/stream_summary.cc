// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/stream_summary.h"

#include <cinttypes>

#include "tools/rtp/rtp_header.h"

namespace quillon::stream {

namespace {
// How many SSRCs the text report lists one by one; JSON lists them all.
constexpr std::size_t kSsrcsListed = 16;
}  // namespace

// Sizes and timestamps are gathered from every record, SSRC and payload type facts only from those
// whose header parses.
void StreamSummary::add(const RtpRecord& record) {
  // The first record sets the minimum itself. Starting from the initial 0 would leave the minimum
  // at 0 for any positive sizes.
  if (packets_ == 0) {
    min_size_bytes_ = max_size_bytes_ = record.size;
    first_timestamp_ms_ = record.timestamp_ms;
  } else {
    if (record.size < min_size_bytes_) min_size_bytes_ = record.size;
    if (record.size > max_size_bytes_) max_size_bytes_ = record.size;
    // The comparison is with the record just before, not with the latest time so far: 10, 30, 20,
    // 25 counts one decrease.
    if (record.timestamp_ms < last_timestamp_ms_) ++timestamp_decreases_;
  }
  last_timestamp_ms_ = record.timestamp_ms;
  ++packets_;
  total_bytes_ += static_cast<std::uint64_t>(record.size);
  if (record.timestamp_ms < 0) ++negative_timestamps_;

  rtp::RtpHeader header;
  // A packet that does not parse as RTP is no error. It stays in the totals above, and the report
  // shows the difference as "RTP v2 packets: X of Y".
  if (!rtp::parse_rtp_header(record.data.get(), static_cast<std::size_t>(record.size), &header)) {
    return;
  }
  ++rtp_packets_;
  ++payload_types_[header.payload_type];
  // The first packet of an SSRC creates a zeroed entry and has no predecessor, so no step is
  // worked out for it.
  auto [it, inserted] = ssrcs_.try_emplace(header.ssrc);
  SsrcFacts& facts = it->second;
  if (!inserted) {
    // Distance forward modulo 2^16: 1 is the next packet, up to half the
    // space is a gap, the rest (and 0) is a repeat or a step back.
    const auto step = static_cast<std::uint16_t>(header.sequence - facts.last_sequence);
    // With 65534 last and 1 now, the step is 3 across the wrap: one gap, with two numbers missing,
    // 65535 and 0.
    if (step > 1 && step < 0x8000) {
      ++facts.sequence_gaps;
      facts.missing_packets += step - 1u;
    } else if (step != 1) {
      // A repeat gives step 0, and going from 10 back to 8 gives 65534. Both count here, as does a
      // step of exactly 0x8000.
      ++facts.out_of_order;
    }
  }
  ++facts.packets;
  // Follows the packet just read even after a step back, so 5, 4, 6 counts one packet out of order
  // and then a gap of one.
  facts.last_sequence = header.sequence;
}

// Bits per millisecond equal kbit/s: 1000 bytes over 80 ms are 8000 / 80 = 100. The result -1
// means there is no rate, either because all time stands still or because the last timestamp lies
// before the first.
double StreamSummary::mean_bitrate_kbps() const {
  const std::int64_t duration = duration_ms();
  if (duration <= 0) return -1.0;
  return static_cast<double>(total_bytes_) * 8.0 / static_cast<double>(duration);
}

void StreamSummary::write_text(std::FILE* out) const {
  std::fprintf(out, "packets:               %" PRIu64 "\n", packets_);
  std::fprintf(out, "total bytes:           %" PRIu64 "\n", total_bytes_);
  // Stopping here for an empty file also keeps the mean below from dividing by zero.
  if (packets_ == 0) return;
  std::fprintf(out, "packet size bytes:     min %" PRId32 ", mean %.3f, max %" PRId32 "\n",
               min_size_bytes_,
               static_cast<double>(total_bytes_) / static_cast<double>(packets_),
               max_size_bytes_);
  std::fprintf(out, "first timestamp ms:    %" PRId32 "\n", first_timestamp_ms_);
  std::fprintf(out, "last timestamp ms:     %" PRId32 "\n", last_timestamp_ms_);
  std::fprintf(out, "duration ms:           %" PRId64 "\n", duration_ms());
  const double bitrate = mean_bitrate_kbps();
  if (bitrate < 0) {
    std::fprintf(out, "mean bitrate kbit/s:   n/a (duration not positive)\n");
  } else {
    std::fprintf(out, "mean bitrate kbit/s:   %.3f\n", bitrate);
  }
  if (timestamp_decreases_ == 0) {
    std::fprintf(out, "timestamps decrease:   no\n");
  } else {
    std::fprintf(out, "timestamps decrease:   yes, %" PRIu64 " times\n",
                 timestamp_decreases_);
  }
  if (negative_timestamps_ != 0) {
    std::fprintf(out, "negative timestamps:   %" PRIu64 " (see retime)\n",
                 negative_timestamps_);
  }
  std::fprintf(out, "RTP v2 packets:        %" PRIu64 " of %" PRIu64 "\n",
               rtp_packets_, packets_);
  // Without RTP packets both maps are empty, so their lines are left out.
  if (rtp_packets_ == 0) return;
  std::fprintf(out, "SSRCs:                 %zu\n", ssrcs_.size());
  std::size_t listed = 0;
  for (const auto& [ssrc, facts] : ssrcs_) {
    // The count is compared before it is raised, so 16 entries are printed and the 17th pass
    // prints the remainder. With 20 SSRCs that is "and 4 more"; with exactly 16 the loop ends
    // without that line.
    if (listed++ == kSsrcsListed) {
      std::fprintf(out, "  ... and %zu more\n", ssrcs_.size() - kSsrcsListed);
      break;
    }
    std::fprintf(out,
                 "  0x%08" PRIx32 ": %" PRIu64 " packets, %" PRIu64
                 " sequence gaps (%" PRIu64 " missing), %" PRIu64
                 " out of order or repeated\n",
                 ssrc, facts.packets, facts.sequence_gaps, facts.missing_packets,
                 facts.out_of_order);
  }
  // The line is left open here, each payload type adds its own leading space, and the newline
  // follows after the loop.
  std::fprintf(out, "payload types:        ");
  for (const auto& [type, count] : payload_types_) {
    std::fprintf(out, " %u (%" PRIu64 " packets)", type, count);
  }
  std::fprintf(out, "\n");
}

tools::Json StreamSummary::to_json() const {
  // The keys that need at least one packet start as null, so an empty file yields the same set of
  // keys as any other.
  tools::Json report = {{"packets", packets_},
                        {"total_bytes", total_bytes_},
                        {"size_bytes", nullptr},
                        {"first_timestamp_ms", nullptr},
                        {"last_timestamp_ms", nullptr},
                        {"duration_ms", nullptr},
                        {"mean_bitrate_kbps", nullptr},
                        {"timestamps_decrease", timestamp_decreases_ > 0},
                        {"timestamp_decreases", timestamp_decreases_},
                        {"negative_timestamps", negative_timestamps_}};
  if (packets_ > 0) {
    report["size_bytes"] = {
        {"min", min_size_bytes_},
        {"mean", static_cast<double>(total_bytes_) / static_cast<double>(packets_)},
        {"max", max_size_bytes_}};
    report["first_timestamp_ms"] = first_timestamp_ms_;
    report["last_timestamp_ms"] = last_timestamp_ms_;
    report["duration_ms"] = duration_ms();
    const double bitrate = mean_bitrate_kbps();
    // A negative rate means the duration is not positive, and the key then keeps its null.
    if (bitrate >= 0) report["mean_bitrate_kbps"] = bitrate;
  }
  tools::Json ssrcs = tools::Json::array();
  for (const auto& [ssrc, facts] : ssrcs_) {
    ssrcs.push_back({{"ssrc", ssrc},
                     {"packets", facts.packets},
                     {"sequence_gaps", facts.sequence_gaps},
                     {"missing_packets", facts.missing_packets},
                     {"out_of_order", facts.out_of_order}});
  }
  tools::Json payload_types = tools::Json::object();
  // JSON object keys must be strings, so payload type 96 becomes "96".
  for (const auto& [type, count] : payload_types_) payload_types[std::to_string(type)] = count;
  report["rtp"] = {{"packets", rtp_packets_}, {"ssrcs", ssrcs}, {"payload_types", payload_types}};
  return report;
}

}  // namespace quillon::stream
