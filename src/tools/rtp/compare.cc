// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rtp/compare.h"

#include <cinttypes>
#include <cstring>

#include "quillon/report_format.h"

namespace quillon::rtp {

namespace {

// Finds out which input packets reached the output, and sums up losses and delays. compare_streams
// reads one output record at a time and searches the input forward for equal bytes; timestamps
// take no part in the match. Each fate goes to CompareSummary::add and then to the caller's
// callback, the passed-over packets before the matched one, so that both see input order. The
// summary gathers neighbouring losses into runs, which the next delivery or finish() closes, and
// the two report writers read its counters. If a search runs out of input, explain_mismatch
// rereads the earlier records to word the error.
bool same_packet(const RtpRecord& a, const RtpRecord& b) {
  return a.size == b.size &&
         std::memcmp(a.data.get(), b.data.get(), static_cast<std::size_t>(a.size)) == 0;
}

// record_index() is the index of the next record to read, so the record just read is one less,
// counted from 0.
std::string describe_output_record(const StreamReader& output,
                                   const RtpRecord& record) {
  return output.path() + ": record " + std::to_string(output.record_index() - 1) +
         " (" + std::to_string(record.size) + " bytes, delivered at " +
         std::to_string(record.timestamp_ms) + " ms)";
}

// Called when `record` matched nothing from `searched_from` on: looks at the
// input records before that to tell a packet out of order from a stranger.
std::string explain_mismatch(StreamReader& input, StreamReader& output,
                             const RtpRecord& record,
                             std::uint64_t searched_from) {
  const std::string what = describe_output_record(output, record);
  std::string error;
  RtpRecord earlier;
  // A failed rewind or read only ends this second look: its error is dropped and the general
  // message below is returned. The input position is not restored, as compare_streams gives up
  // right after.
  if (input.rewind_to({0, 0}, &error)) {
    while (input.record_index() < searched_from &&
           input.next(earlier, &error) == StreamReader::Result::kRecord) {
      if (same_packet(earlier, record)) {
        return what + " matches input record " +
               std::to_string(input.record_index() - 1) +
               ", which comes before the input record the previous output "
               "record matched: the output is out of order or repeats a packet";
      }
    }
  }
  return what + " matches no input packet at or after input record " +
         std::to_string(searched_from) + " of " + input.path() +
         ": the output does not come from this input";
}

}  // namespace

// A loss only lengthens the open run; a delivery closes it before being counted. Two losses and
// then a delivery give open_length 1, 2, and then one run of length 2 in the histogram.
void CompareSummary::add(const PacketFate& fate) {
  ++input_packets_;
  if (!fate.delivered) {
    ++loss_runs_.open_length;
    return;
  }
  finish();
  ++delivered_packets_;
  ++delays_ms_[fate.delay_ms()];
  delay_sum_ms_ += static_cast<long double>(fate.delay_ms());
}

// Does nothing without an open run, so it can be called at every delivery and once more at the end
// without counting empty runs.
void CompareSummary::finish() {
  const std::uint64_t length = loss_runs_.open_length;
  if (length == 0) return;
  ++loss_runs_.count;
  ++loss_runs_.histogram[length];
  if (length > loss_runs_.longest) loss_runs_.longest = length;
  loss_runs_.open_length = 0;
}

// REQUIRES: an input packet. Both report writers test for that first.
double CompareSummary::loss_rate() const {
  return static_cast<double>(lost_packets()) / static_cast<double>(input_packets_);
}

// The packets of an open run are already in lost_packets() but the run is not yet in count, so the
// mean is right only after finish().
double CompareSummary::mean_loss_run() const {
  return static_cast<double>(lost_packets()) / static_cast<double>(loss_runs_.count);
}

// REQUIRES: a packet delivered.
double CompareSummary::mean_delay_ms() const {
  return static_cast<double>(delay_sum_ms_ / static_cast<long double>(delivered_packets_));
}

std::int64_t CompareSummary::delay_percentile_ms(unsigned percent) const {
  // rank = ceil(percent/100 * n), at least 1, in integers.
  std::uint64_t rank = (percent * delivered_packets_ + 99) / 100;
  // Only percent 0 gets here with packets delivered; it then yields the smallest delay.
  if (rank == 0) rank = 1;
  std::uint64_t seen = 0;
  // The map is sorted by delay, so the running count reaches the rank at the wanted delay. With
  // three packets at 10 ms and one at 30 ms, the 50th percentile has rank (200 + 99) / 100 = 2,
  // and the first entry already covers it.
  for (const auto& [delay, count] : delays_ms_) {
    seen += count;
    if (seen >= rank) return delay;
  }
  // Reached when the rank exceeds the number of packets, that is for a percent above 100.
  return delays_ms_.rbegin()->first;
}

tools::Json CompareSummary::to_json() const {
  // Every key is present from the start, and a figure with nothing to divide by stays null.
  tools::Json report = {{"input_packets", input_packets_},
                        {"delivered_packets", delivered_packets_},
                        {"lost_packets", lost_packets()},
                        {"packet_loss_rate", nullptr},
                        {"loss_runs", loss_runs()},
                        {"mean_loss_run", nullptr},
                        {"longest_loss_run", longest_loss_run()},
                        {"loss_run_lengths", tools::Json::array()},
                        {"delay_ms", nullptr}};
  if (input_packets_ > 0) report["packet_loss_rate"] = loss_rate();
  if (loss_runs() > 0) report["mean_loss_run"] = mean_loss_run();
  for (const auto& [length, runs] : loss_run_histogram()) {
    report["loss_run_lengths"].push_back({{"length", length}, {"runs", runs}});
  }
  if (delivered_packets_ > 0) {
    report["delay_ms"] = {{"min", min_delay_ms()},
                          {"mean", mean_delay_ms()},
                          {"percentile_95", delay_percentile_ms(95)},
                          {"max", max_delay_ms()}};
  }
  return report;
}

void CompareSummary::write_text(std::FILE* out) const {
  std::fprintf(out, "input packets:        %" PRIu64 "\n", input_packets_);
  std::fprintf(out, "delivered packets:    %" PRIu64 "\n", delivered_packets_);
  std::fprintf(out, "lost packets:         %" PRIu64 "\n", lost_packets());
  // Each early return comes before the figures that would divide by zero or read an empty delay
  // map.
  if (input_packets_ == 0) {
    std::fprintf(out, "packet loss rate:     n/a (no input packets)\n");
    return;
  }
  std::fprintf(out, "packet loss rate:     %s\n", format_exponent(loss_rate()).c_str());
  if (loss_runs() == 0) {
    std::fprintf(out, "loss runs:            0\n");
  } else {
    std::fprintf(out, "loss runs:            %" PRIu64 " (mean length %.3f, longest %" PRIu64 ")\n",
                 loss_runs(), mean_loss_run(), longest_loss_run());
    std::fprintf(out, "loss run lengths:    ");
    // The first separator completes the label's column, later ones divide the entries: {1: 2, 3:
    // 1} prints as "1: 2, 3: 1", length before number of runs.
    const char* separator = " ";
    for (const auto& [length, runs] : loss_run_histogram()) {
      std::fprintf(out, "%s%" PRIu64 ": %" PRIu64, separator, length, runs);
      separator = ", ";
    }
    std::fprintf(out, "\n");
  }
  if (delivered_packets_ == 0) {
    std::fprintf(out, "delay ms:             n/a (nothing delivered)\n");
    return;
  }
  std::fprintf(out,
               "delay ms:             min %" PRId64 ", mean %.3f, 95th percentile %" PRId64
               ", max %" PRId64 "\n",
               min_delay_ms(), mean_delay_ms(), delay_percentile_ms(95), max_delay_ms());
}

bool compare_streams(StreamReader& input, StreamReader& output,
                     const std::function<void(const PacketFate&)>& on_packet,
                     CompareSummary* summary, std::string* error) {
  auto report = [&](const PacketFate& fate) {
    summary->add(fate);
    if (on_packet) on_packet(fate);
  };
  // Leaves delivered false and the output fields at 0.
  auto lost = [](std::uint64_t index, const RtpRecord& record) {
    PacketFate fate;
    fate.input_index = index;
    fate.size_bytes = record.size;
    fate.send_ms = record.timestamp_ms;
    return fate;
  };

  RtpRecord delivered;
  RtpRecord sent;
  for (;;) {
    const StreamReader::Result out_result = output.next(delivered, error);
    if (out_result == StreamReader::Result::kError) return false;
    if (out_result == StreamReader::Result::kEnd) break;

    // Search forward for the input record with the same bytes.
    const StreamReader::Mark search_start = input.mark();
    std::uint64_t passed_over = 0;
    for (;;) {
      const StreamReader::Result in_result = input.next(sent, error);
      if (in_result == StreamReader::Result::kError) return false;
      if (in_result == StreamReader::Result::kEnd) {
        *error = explain_mismatch(input, output, delivered, search_start.record_index);
        return false;
      }
      // The first equal record wins. If the input holds the same bytes twice and the output once,
      // the earlier copy counts as delivered and the later one as lost.
      if (same_packet(sent, delivered)) break;
      ++passed_over;
    }
    // Saved now because reading the passed-over records again overwrites `sent`.
    const std::int32_t send_ms = sent.timestamp_ms;
    if (passed_over > 0) {
      // Read the passed-over records again to report them, rather than
      // holding them in memory during the search.
      const StreamReader::Mark after_match = input.mark();
      if (!input.rewind_to(search_start, error)) return false;
      for (std::uint64_t i = 0; i < passed_over; ++i) {
        // Taken before next(), which moves the index on.
        const std::uint64_t index = input.record_index();
        // These records were all read once during the search, so even an end of file is a failure
        // here.
        if (input.next(sent, error) != StreamReader::Result::kRecord) {
          if (error->empty()) *error = input.path() + ": changed while being read";
          return false;
        }
        report(lost(index, sent));
      }
      // Returns to just behind the match, where the next search has to start and where
      // record_index() - 1 is the matched record. If input 2 is the first match, inputs 0 and 1
      // are reported lost and the index is back at 3.
      if (!input.rewind_to(after_match, error)) return false;
    }
    PacketFate fate;
    fate.input_index = input.record_index() - 1;
    fate.size_bytes = delivered.size;
    fate.send_ms = send_ms;
    fate.delivered = true;
    fate.output_index = output.record_index() - 1;
    fate.delivery_ms = delivered.timestamp_ms;
    report(fate);
  }
  // Whatever input is left after the last delivered packet was lost.
  for (;;) {
    const std::uint64_t index = input.record_index();
    const StreamReader::Result in_result = input.next(sent, error);
    if (in_result == StreamReader::Result::kError) return false;
    if (in_result == StreamReader::Result::kEnd) break;
    report(lost(index, sent));
  }
  // Losses at the very end have no delivery after them to close their run.
  summary->finish();
  return true;
}

}  // namespace quillon::rtp
