// SPDX-License-Identifier: GPL-3.0-or-later
// quillon_bench_inputs <directory> <packet_count> <pattern_bytes>
//
// Writes the benchmark's inputs into <directory>: stream.rtp (a video-like RTP
// stream), pattern.bin (a bursty bit-error pattern) and one parameter file per
// mode, unacknowledged.par and acknowledged.par, whose file names are relative
// to <directory>. The same arguments always give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_inputs.h"
#include "common/parameter_file.h"

namespace {

constexpr std::uint64_t kStreamSeed = 20260101;
constexpr std::uint64_t kPatternSeed = 20260102;

// A 128 kbit/s bearer with 1280-bit frames: a 10 ms interval and 158 bytes of
// room per frame, about 80 % of it used by the stream on average.
std::string parameter_file(const std::string& mode, bool acknowledged) {
  quillon::RunParameters p;
  p.general = {mode + ".log", mode + ".stat"};
  p.loss_generator = {"pattern.bin", 0};
  p.packet_data_agent = {"stream.rtp", mode + ".rtp", "UMTS", 3, 4};
  p.radio_link_agent = {128, 1280, 2, acknowledged ? 'y' : 'n', 'n', 3};
  return quillon::write_run_parameters(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: quillon_bench_inputs <directory> <packet_count> <pattern_bytes>\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const auto packet_count = std::strtoull(argv[2], nullptr, 10);
  const auto pattern_bytes = std::strtoull(argv[3], nullptr, 10);
  if (packet_count == 0 || pattern_bytes == 0) {
    std::fputs("quillon_bench_inputs: packet_count and pattern_bytes must be positive\n", stderr);
    return 2;
  }

  const std::string stream = quillon::bench::make_rtp_stream(kStreamSeed, packet_count);
  const std::vector<unsigned char> pattern =
      quillon::bench::make_error_pattern(kPatternSeed, pattern_bytes);
  using quillon::bench::write_file;
  const bool written = write_file(directory + "/stream.rtp", stream) &&
                       write_file(directory + "/pattern.bin", pattern.data(), pattern.size()) &&
                       write_file(directory + "/unacknowledged.par",
                                  parameter_file("unacknowledged", false)) &&
                       write_file(directory + "/acknowledged.par", parameter_file("acknowledged", true));
  if (!written) {
    std::fprintf(stderr, "quillon_bench_inputs: cannot write the inputs into %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
