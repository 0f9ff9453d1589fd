// SPDX-License-Identifier: GPL-3.0-or-later
// quillon_bench_series <directory> <seeds>
//
// Writes the short-run series into <directory>: 1,000 packets of 100 payload
// bytes plus the 12-byte RTP header over a 400 kbit/s bearer of 1200-bit
// frames (a 3 ms interval), with a 1-byte compressed header, a 2-byte agent
// header, a 4-byte link header and fully-persistent ARQ.
//
//   bulk.par, bulk.rtp      all 1,000 packets within the first 10 ms
//   spaced.par, spaced.rtp  one packet every 10 ms
//   patterns/loss-LL-seed-SS.bin
//                           7,919 windows of 150 bytes (one frame each), each
//                           hit with probability LL % (for each loss rate in
//                           kLossPercents and each seed 1..<seeds>)
//   empty.par, empty.rtp, empty.bin
//                           a run without a single record over a pattern of
//                           1,000 zero bytes, for the cost of a run that does
//                           nothing
//
// File names in the parameter files are relative to <directory>. The same
// arguments always give the same bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_inputs.h"
#include "common/parameter_file.h"

namespace {

using quillon::bench::write_file;

constexpr unsigned kLossPercents[] = {0, 5, 10, 15, 25, 50, 75, 90, 95};
constexpr std::size_t kWindows = 7919;
constexpr std::size_t kWindowBytes = 150;
constexpr std::size_t kPackets = 1000;
constexpr std::int32_t kPacketBytes = 12 + 100;
constexpr std::uint64_t kStreamSeed = 20260201;
// Room for a run at each of 1,000 start positions.
constexpr std::size_t kEmptyPatternBytes = 1000;

// The series' settings with `input` as the input RTP stream.
quillon::RunParameters series_parameters(const std::string& input) {
  quillon::RunParameters p;
  p.general = {"run.log", "run.stat"};
  p.loss_generator = {"empty.bin", 0};  // each run of a sweep gets its own
  p.packet_data_agent = {input, "run.rtp", "UMTS", 1, 2};
  p.radio_link_agent = {400, 1200, 4, 'y', 'y', 0};
  return p;
}

std::string two_digits(unsigned value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

bool write_series(const std::string& directory, unsigned seeds) {
  using namespace quillon::bench;
  const std::string bulk = make_paced_rtp_stream(kStreamSeed, kPackets, kPacketBytes, 10);
  const std::string spaced =
      make_paced_rtp_stream(kStreamSeed, kPackets, kPacketBytes, 10 * std::int64_t{kPackets});
  if (!write_file(directory + "/bulk.rtp", bulk) || !write_file(directory + "/spaced.rtp", spaced) ||
      !write_file(directory + "/empty.rtp", std::string(2, '\0')) ||
      !write_file(directory + "/empty.bin", std::string(kEmptyPatternBytes, '\0'))) {
    return false;
  }
  for (const char* mode : {"bulk", "spaced", "empty"}) {
    const std::string text = quillon::write_run_parameters(series_parameters(std::string(mode) + ".rtp"));
    if (!write_file(directory + "/" + mode + ".par", text)) return false;
  }
  const std::string patterns = directory + "/patterns";
  if (::mkdir(patterns.c_str(), 0777) != 0) return false;
  for (unsigned loss : kLossPercents) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      const std::vector<unsigned char> pattern =
          make_window_pattern(1000 * std::uint64_t{loss} + seed, kWindows, kWindowBytes, loss);
      const std::string name = "loss-" + two_digits(loss) + "-seed-" + two_digits(seed) + ".bin";
      if (!write_file(patterns + "/" + name, pattern.data(), pattern.size())) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: quillon_bench_series <directory> <seeds>\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const unsigned long seeds = std::strtoul(argv[2], nullptr, 10);
  if (seeds == 0 || seeds > 99) {
    std::fputs("quillon_bench_series: seeds must be 1 to 99\n", stderr);
    return 2;
  }
  if (!write_series(directory, static_cast<unsigned>(seeds))) {
    std::fprintf(stderr, "quillon_bench_series: cannot write the series into %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
