// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pattern/info_report.h"

#include <cstdio>
#include <cstdlib>

#include "quillon/report_format.h"
#include "tools/common/json_output.h"

namespace quillon::pattern {

namespace {

// Turns the results of a pattern analysis into a report, either as aligned text or as a JSON
// object. Both forms read the same summaries and add the block and frame parts if the caller
// supplies them. The two run histograms in each form pass through one helper that trims empty
// buckets at both ends, so text and JSON list the same buckets. Nothing is kept between calls.
std::string u64(std::uint64_t value) { return std::to_string(value); }

// snprintf cuts the text at 63 characters instead of overrunning; a 64-bit magnitude with two
// decimals needs at most 23.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::uint64_t bucket_low(std::size_t bucket) { return std::uint64_t{1} << bucket; }
// Bucket 3 covers 8 to 15. Bucket 63 is handled apart because its upper bound would need a shift
// by 64, which is undefined for a 64-bit value.
std::uint64_t bucket_high(std::size_t bucket) {
  return bucket == 63 ? UINT64_MAX : (std::uint64_t{1} << (bucket + 1)) - 1;
}

// The buckets from the first to the last non-empty one: [first, end).
struct BucketRange {
  // Both members stay 0 if every bucket is empty, so loops over the range do nothing.
  std::size_t first = 0;
  std::size_t end = 0;
};

BucketRange used_buckets(const RunLengths& runs) {
  BucketRange range;
  for (std::size_t i = 0; i < runs.histogram.size(); ++i) {
    if (runs.histogram[i] == 0) continue;
    // `end` is 0 only until the first hit, since every hit sets it to at least 1. Lengths 1, 3 and
    // 8 fill buckets 0, 1 and 3 and give [0, 4); bucket 2 is then listed with count 0.
    if (range.end == 0) range.first = i;
    range.end = i + 1;
  }
  return range;
}

std::string text_runs(const std::string& title, const RunLengths& runs) {
  std::string out = title;
  // Without runs there is no mean or longest to show; the title already carries the count of 0.
  if (runs.count != 0) {
    out += ", mean " + fixed(runs.mean_bits(), 2) + " bits, longest " + u64(runs.longest_bits) +
           " bits";
  }
  out += "\n";
  const BucketRange used = used_buckets(runs);
  for (std::size_t i = used.first; i < used.end; ++i) {
    // Only bucket 0 has equal bounds, so it prints "1" where bucket 1 prints "2-3".
    const std::string range = bucket_low(i) == bucket_high(i)
                                  ? u64(bucket_low(i))
                                  : u64(bucket_low(i)) + "-" + u64(bucket_high(i));
    // The widest range, bucket 63, takes 40 characters; with a 20-digit count the line needs 70
    // bytes including the terminator. Ranges line up through bucket 32 and push the count to the
    // right from bucket 33.
    char line[96];
    std::snprintf(line, sizeof line, "  %21s bits %12llu\n", range.c_str(),
                  static_cast<unsigned long long>(runs.histogram[i]));
    out += line;
  }
  return out;
}

tools::Json json_runs(const RunLengths& runs) {
  tools::Json histogram = tools::Json::array();
  const BucketRange used = used_buckets(runs);
  for (std::size_t i = used.first; i < used.end; ++i) {
    histogram.push_back(
        {{"from_bits", bucket_low(i)}, {"to_bits", bucket_high(i)}, {"count", runs.histogram[i]}});
  }
  // With no runs the mean is 0 and the histogram an empty array, so the keys are the same either
  // way.
  return {{"count", runs.count},
          {"mean_bits", runs.mean_bits()},
          {"longest_bits", runs.longest_bits},
          {"histogram", histogram}};
}

}  // namespace

// %g drops trailing zeros and picks the notation by size: 0.1 stays "0.1", while 0.00001 becomes
// "1e-05".
std::string format_number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Labels are padded to 24 columns by hand, including those in the titles given to text_runs, so a
// new label must be padded alike.
std::string info_text(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames,
                      const std::optional<BlockSummary>& blocks) {
  std::string out;
  out += "file:                   " + file + "\n";
  out += "length:                 " + u64(pattern.length_bytes) + " bytes, " +
         u64(pattern.length_bits) + " bits\n";
  out += "erroneous bits:         " + u64(pattern.error_bits) + "\n";
  out += "bit error rate:         " + format_exponent(pattern.bit_error_rate) + "\n";
  if (blocks) {
    out += "blocks:                 " + u64(blocks->blocks) + " of " + u64(blocks->block_bits) +
           " bits from bit 0\n";
    out += "blocks in error:        " + u64(blocks->blocks_in_error) + "\n";
    out += "block error rate:       " + format_exponent(blocks->block_error_rate) + "\n";
  }
  out += text_runs("bursts:                 " + u64(pattern.bursts.count) + " (gap " +
                       u64(pattern.gap_bits) + " bits)",
                   pattern.bursts);
  out += text_runs("error-free runs:        " + u64(pattern.error_free_runs.count),
                   pattern.error_free_runs);
  if (frames) {
    out += "frames:                 " + u64(frames->frame_bytes * 8) + " bits from byte " +
           u64(frames->start_byte) + ", " + u64(frames->frames_per_period) + " per period\n";
    out += "frames in error:        " + u64(frames->frames_in_error) + "\n";
    out += "frame error rate:       " + format_exponent(frames->frame_error_rate) + "\n";
    // The share is a fraction of all start bytes: 3 of 6 is stored as 0.5 and printed as 50.00%.
    out += "passing start bytes:    " + u64(frames->passing_start_bytes) + " of " +
           u64(pattern.length_bytes) + " (" + fixed(100.0 * frames->passing_share, 2) + "%)\n";
  }
  return out;
}

std::string info_json(const std::string& file, const PatternSummary& pattern,
                      const std::optional<FrameSummary>& frames,
                      const std::optional<BlockSummary>& blocks) {
  tools::Json report = {{"file", file},
                        {"length_bytes", pattern.length_bytes},
                        {"length_bits", pattern.length_bits},
                        {"error_bits", pattern.error_bits},
                        {"bit_error_rate", pattern.bit_error_rate},
                        {"gap_bits", pattern.gap_bits},
                        {"bursts", json_runs(pattern.bursts)},
                        {"error_free_runs", json_runs(pattern.error_free_runs)}};
  // An absent summary leaves its key out altogether, so readers must test for the key.
  if (blocks) {
    report["blocks"] = {{"block_bits", blocks->block_bits},
                        {"blocks", blocks->blocks},
                        {"blocks_in_error", blocks->blocks_in_error},
                        {"block_error_rate", blocks->block_error_rate}};
  }
  if (frames) {
    report["frames"] = {{"frame_bits", frames->frame_bytes * 8},
                        {"start_byte", frames->start_byte},
                        {"frames_per_period", frames->frames_per_period},
                        {"frames_in_error", frames->frames_in_error},
                        {"frame_error_rate", frames->frame_error_rate},
                        {"passing_start_bytes", frames->passing_start_bytes},
                        {"passing_share", frames->passing_share}};
  }
  return tools::json_line(report);
}

}  // namespace quillon::pattern
