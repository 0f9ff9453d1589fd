// SPDX-License-Identifier: GPL-3.0-or-later
// Matching a simulator run's output stream to its input stream.
//
// The output holds the delivered packets in input order, bytes unchanged,
// stamped with their delivery time. Both files are walked once in order: each
// output record is matched to the first later input record with the same
// bytes, and the input records passed over on the way are the lost ones. An
// output record that matches no later input record is a mismatch (a packet
// that is not in the input, or one out of order). Memory stays constant apart
// from one counter per distinct delay and loss-run length.
#ifndef QUILLON_TOOLS_RTP_COMPARE_H_
#define QUILLON_TOOLS_RTP_COMPARE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "tools/common/json_output.h"
#include "tools/rtp/stream_io.h"

namespace quillon::rtp {

// What became of one input packet.
struct PacketFate {
  std::uint64_t input_index = 0;
  std::int32_t size_bytes = 0;
  std::int32_t send_ms = 0;  // the input record's timestamp
  bool delivered = false;
  std::uint64_t output_index = 0;  // valid when delivered
  std::int32_t delivery_ms = 0;    // valid when delivered
  std::int64_t delay_ms() const { return static_cast<std::int64_t>(delivery_ms) - send_ms; }
};

class CompareSummary {
 public:
  // Takes the fates in input order.
  void add(const PacketFate& fate);
  // Closes a loss run still open at the end of the input.
  void finish();

  // REQUIRES: finish() has been called. The text gives the loss rate as the
  // simulator prints it ("%e", three exponent digits), so the two can be
  // compared by eye; the JSON holds the same figures, null where the text
  // says n/a.
  void write_text(std::FILE* out) const;
  tools::Json to_json() const;

  std::uint64_t input_packets() const { return input_packets_; }
  std::uint64_t delivered_packets() const { return delivered_packets_; }
  std::uint64_t lost_packets() const { return input_packets_ - delivered_packets_; }
  // Lost over all input packets: the simulator's packet loss rate.
  double loss_rate() const;
  std::uint64_t loss_runs() const { return loss_runs_.count; }
  std::uint64_t longest_loss_run() const { return loss_runs_.longest; }
  // Lost packets over loss runs. REQUIRES: a loss run.
  double mean_loss_run() const;
  const std::map<std::uint64_t, std::uint64_t>& loss_run_histogram() const {
    return loss_runs_.histogram;
  }
  std::int64_t min_delay_ms() const { return delays_ms_.begin()->first; }
  std::int64_t max_delay_ms() const { return delays_ms_.rbegin()->first; }
  double mean_delay_ms() const;
  // Nearest-rank percentile: the smallest delay that at least `percent` per
  // cent of the delivered packets do not exceed. REQUIRES: a packet delivered.
  std::int64_t delay_percentile_ms(unsigned percent) const;

 private:
  // The runs of consecutive lost packets.
  struct LossRuns {
    std::uint64_t open_length = 0;  // of the run still going on
    std::uint64_t count = 0;        // runs closed
    std::uint64_t longest = 0;
    std::map<std::uint64_t, std::uint64_t> histogram;  // length -> runs
  };

  std::uint64_t input_packets_ = 0;
  std::uint64_t delivered_packets_ = 0;
  LossRuns loss_runs_;
  std::map<std::int64_t, std::uint64_t> delays_ms_;  // delay -> packets
  long double delay_sum_ms_ = 0;
};

// Walks `input` and `output` from their current positions to their ends,
// calling `on_packet` for every input packet in order and adding it to
// *summary (which the call finishes). Returns false with *error set on a read
// failure or a mismatch; *summary then holds the packets matched so far.
bool compare_streams(StreamReader& input, StreamReader& output,
                     const std::function<void(const PacketFate&)>& on_packet,
                     CompareSummary* summary, std::string* error);

}  // namespace quillon::rtp

#endif  // QUILLON_TOOLS_RTP_COMPARE_H_
