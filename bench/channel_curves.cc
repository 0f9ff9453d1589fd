// SPDX-License-Identifier: GPL-3.0-or-later
// BER and BLER against Eb/N0 for each code on one propagation, with the
// closed forms of uncoded transmission, for docs/channel.md's plots
// (bench/channel-plots draws them).
//
//   quillon_channel_curves PROPAGATION SPEED_KMH FROM_DB TO_DB STEP_DB BLOCKS
//
// Prints one line per Eb/N0: the Eb/N0, then BER and BLER of none, conv-1/2,
// conv-1/3 and turbo, then the closed-form BER of uncoded BPSK on AWGN, on flat
// Rayleigh fading and with maximum ratio combining of the profile's fingers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/channel/channel_statistics.h"
#include "tools/channel/wcdma_link.h"

using namespace quillon::channel;

namespace {

// BPSK with MRC of independent Rayleigh branches of distinct mean powers
// (fractions of `snr`): sum_k pi_k (1 - sqrt(g_k / (1 + g_k))) / 2.
double mrc_ber(const std::vector<Path>& fingers, double snr) {
  double ber = 0.0;
  for (std::size_t k = 0; k < fingers.size(); ++k) {
    const double gk = snr * fingers[k].power;
    double weight = 1.0;
    for (std::size_t i = 0; i < fingers.size(); ++i) {
      if (i != k) weight *= gk / (gk - snr * fingers[i].power);
    }
    ber += weight * (1.0 - std::sqrt(gk / (1.0 + gk))) / 2.0;
  }
  return ber;
}

void measure(Code code, Propagation propagation, double speed, double db, int blocks, double* ber, double* bler) {
  LinkSettings s;
  const bool convolutional = code == Code::kConvolutionalHalf || code == Code::kConvolutionalThird;
  const int block_bits = convolutional ? 244 : 1280;
  s.format = {block_bits, 1, 20, 16, code, 1.0};
  s.propagation = propagation;
  s.speed_kmh = speed;
  s.ebn0_db = db;
  s.early_stop = true;
  s.seed = static_cast<std::uint64_t>(db * 10 + 1000);
  WcdmaLink link(s);
  Bits errors;
  std::vector<BlockResult> results;
  for (int i = 0; i < blocks; ++i) link.next_tti(&errors, &results);
  double wrong = 0, failed = 0;
  for (std::uint8_t e : errors) wrong += e;
  for (const BlockResult& r : results) failed += !r.crc_passed;
  *ber = wrong / static_cast<double>(errors.size());
  *bler = failed / static_cast<double>(results.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: quillon_channel_curves PROPAGATION SPEED_KMH FROM_DB TO_DB STEP_DB BLOCKS\n");
    return 2;
  }
  const std::optional<Propagation> propagation = parse_propagation(argv[1]);
  if (!propagation) return 2;
  const double speed = std::atof(argv[2]), from = std::atof(argv[3]), to = std::atof(argv[4]),
               step = std::atof(argv[5]);
  const int blocks = std::atoi(argv[6]);
  const std::vector<Path> fingers = rake_fingers(profile_paths(*propagation));
  std::printf("# ebn0_db none_ber none_bler conv12_ber conv12_bler conv13_ber conv13_bler turbo_ber turbo_bler "
              "q_awgn rayleigh mrc\n");
  for (double db = from; db <= to + 1e-9; db += step) {
    std::printf("%.2f", db);
    for (Code code : {Code::kNone, Code::kConvolutionalHalf, Code::kConvolutionalThird, Code::kTurbo}) {
      double ber = 0, bler = 0;
      measure(code, *propagation, speed, db, blocks, &ber, &bler);
      std::printf(" %.4e %.4e", ber, bler);
    }
    const double snr = std::pow(10.0, db / 10.0);
    std::printf(" %.4e %.4e %.4e\n", q_function(std::sqrt(2 * snr)), rayleigh_mrc_ber(snr, 1),
                mrc_ber(fingers, snr));
    std::fflush(stdout);
  }
  return 0;
}
