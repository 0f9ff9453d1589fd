// SPDX-License-Identifier: GPL-3.0-or-later
// The link-level channel's decoders against IT++'s on the same received
// values, and a whole 64k pattern: bench/channel runs it.
//
//   quillon_channel_bench [--smoke]
//
// Prints per line: what, our time, IT++'s time (the two decoders block by
// block in turn, each the shortest total of 5 rounds), the ratio, and both
// bit error rates with the tolerance of their difference (three standard
// deviations; for the turbo code from the blocks' differences, see report).
#include <itpp/comm/convcode.h>
#include <itpp/comm/turbo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "tools/channel/convolutional_code.h"
#include "tools/channel/gaussian.h"
#include "tools/channel/turbo_code.h"
#include "tools/channel/wcdma_link.h"

using namespace quillon::tools;
using namespace quillon::channel;

namespace {

// The shortest of `rounds` timings of `body`: on a machine shared with other
// work the shortest is the one least disturbed.
double seconds_of(const std::function<void()>& body, int rounds = 1) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

int g_rounds = 5;

// Both decoders block by block in turn, so that both see the same load of a
// shared machine; of `g_rounds` rounds, each decoder's shortest total. The
// error counts are those of one round.
std::pair<double, double> alternate_timings(int blocks, const std::function<void(int)>& ours,
                                            const std::function<void(int)>& theirs, double* ours_wrong,
                                            double* theirs_wrong) {
  double best_ours = 1e300, best_theirs = 1e300;
  for (int round = 0; round < g_rounds; ++round) {
    *ours_wrong = *theirs_wrong = 0;
    double ours_s = 0, theirs_s = 0;
    for (int b = 0; b < blocks; ++b) {
      ours_s += seconds_of([&] { ours(b); });
      theirs_s += seconds_of([&] { theirs(b); });
    }
    best_ours = std::min(best_ours, ours_s);
    best_theirs = std::min(best_theirs, theirs_s);
  }
  return {best_ours, best_theirs};
}

struct Received {
  std::vector<Bits> data;
  std::vector<std::vector<float>> soft;
};

// `blocks` random blocks through `encode`, BPSK on AWGN at Eb/N0 `db` for a
// code of `rate`, as log-likelihood ratios.
Received receive(int blocks, std::size_t bits, double rate, double db,
                 const std::function<Bits(const Bits&)>& encode) {
  Random random(static_cast<std::uint64_t>(db * 100) + bits);
  Gaussian noise(&random);
  const double ec = std::pow(10.0, db / 10.0) * rate;
  Received r;
  for (int b = 0; b < blocks; ++b) {
    Bits data(bits);
    for (auto& bit : data) bit = random.next_u64() >> 63;
    std::vector<float> soft;
    for (std::uint8_t bit : encode(data)) {
      soft.push_back(static_cast<float>(4 * ec * (bit ? -1.0 : 1.0) + std::sqrt(8 * ec) * noise.next()));
    }
    r.data.push_back(std::move(data));
    r.soft.push_back(std::move(soft));
  }
  return r;
}

// The received values as IT++'s decoders take them.
std::vector<itpp::vec> itpp_values(const Received& r) {
  std::vector<itpp::vec> values;
  for (const auto& soft : r.soft) {
    itpp::vec v(static_cast<int>(soft.size()));
    for (std::size_t i = 0; i < soft.size(); ++i) v(static_cast<int>(i)) = soft[i];
    values.push_back(v);
  }
  return values;
}

// `differences`, when given, holds each block's error count of ours less
// theirs: a turbo block's errors come together (a block that does not
// converge loses hundreds of bits), so the spread of the blocks' differences
// bounds the difference of the rates, three standard errors, where that is
// wider than the bits' own bound.
void report(const char* what, double ours_s, double theirs_s, double ours_ber, double theirs_ber,
            double bits, const std::vector<double>& differences = {}) {
  const double p = std::max((ours_ber + theirs_ber) / 2, 1.0 / bits);
  double tolerance = 3 * std::sqrt(2 * p / bits);
  const std::size_t n = differences.size();
  if (n > 1) {
    double mean = 0, squares = 0;
    for (double d : differences) mean += d / static_cast<double>(n);
    for (double d : differences) squares += (d - mean) * (d - mean);
    const double spread = std::sqrt(squares / static_cast<double>(n - 1));
    tolerance = std::max(tolerance, 3 * std::sqrt(static_cast<double>(n)) * spread / bits);
  }
  std::printf("%-34s %8.3f s %8.3f s %7.1fx   BER %.3e vs %.3e (%s, tolerance %.1e)\n", what, ours_s,
              theirs_s, theirs_s / ours_s, ours_ber, theirs_ber,
              std::fabs(ours_ber - theirs_ber) <= tolerance ? "within" : "OUTSIDE", tolerance);
}

void bench_turbo(int blocks) {
  const std::size_t k = 5114;
  itpp::Turbo_Codec reference;
  itpp::ivec generators(2);
  generators(0) = 013;
  generators(1) = 015;
  reference.set_parameters(generators, generators, 4, itpp::wcdma_turbo_interleaver_sequence(k), 8, "LOGMAX");
  reference.set_scaling_factor(1.0);  // the values given are log-likelihood ratios already
  for (double db : {0.4, 0.6, 0.8}) {
    const Received r = receive(blocks, k, k / (3.0 * k + 12), db, TurboCode::encode);
    TurboCode turbo;
    const std::vector<itpp::vec> inputs = itpp_values(r);
    double ours_wrong = 0, theirs_wrong = 0;
    std::vector<double> differences(static_cast<std::size_t>(blocks), 0.0);  // of the last round
    Bits decoded;
    itpp::bvec reference_decoded;
    const auto [ours, theirs] = alternate_timings(
        blocks,
        [&](int b) {
          turbo.decode(r.soft[b], {}, &decoded);
          double wrong = 0;
          for (std::size_t i = 0; i < k; ++i) wrong += decoded[i] != r.data[b][i];
          ours_wrong += wrong;
          differences[static_cast<std::size_t>(b)] = wrong;
        },
        [&](int b) {
          reference.decode(inputs[b], reference_decoded);
          double wrong = 0;
          for (std::size_t i = 0; i < k; ++i) wrong += reference_decoded(static_cast<int>(i)) != r.data[b][i];
          theirs_wrong += wrong;
          differences[static_cast<std::size_t>(b)] -= wrong;
        },
        &ours_wrong, &theirs_wrong);
    char what[64];
    std::snprintf(what, sizeof what, "turbo 5114 bits, 8 it., %.1f dB", db);
    const double bits = static_cast<double>(blocks) * k;
    report(what, ours, theirs, ours_wrong / bits, theirs_wrong / bits, bits, differences);
  }
}

void bench_viterbi(int blocks) {
  for (int n : {2, 3}) {
    ConvolutionalCode code(n);
    itpp::Convolutional_Code reference;
    reference.set_generator_polynomials(n == 2 ? itpp::ivec("0561 0753") : itpp::ivec("0557 0663 0711"), 9);
    const Received r = receive(blocks, 504, 1.0 / n, 2.5, [&](const Bits& b) { return code.encode(b); });
    const std::vector<itpp::vec> inputs = itpp_values(r);
    double ours_wrong = 0, theirs_wrong = 0;
    itpp::bvec reference_decoded;
    const auto [ours, theirs] = alternate_timings(
        blocks,
        [&](int b) {
          const Bits decoded = code.decode(r.soft[b]);
          for (std::size_t i = 0; i < 504; ++i) ours_wrong += decoded[i] != r.data[b][i];
        },
        [&](int b) {
          reference.decode_tail(inputs[b], reference_decoded);
          for (std::size_t i = 0; i < 504; ++i) theirs_wrong += reference_decoded(static_cast<int>(i)) != r.data[b][i];
        },
        &ours_wrong, &theirs_wrong);
    const double bits = blocks * 504.0;
    report(n == 2 ? "Viterbi rate 1/2, 504 bits, 2.5 dB" : "Viterbi rate 1/3, 504 bits, 2.5 dB", ours, theirs,
           ours_wrong / bits, theirs_wrong / bits, bits);
  }
}

void bench_pattern(int ttis) {
  for (bool early_stop : {true, false}) {
    LinkSettings s;
    s.format = *bearer_format("64k");
    s.propagation = Propagation::kVehicularA;
    s.speed_kmh = 120;
    s.power_control = true;
    s.early_stop = early_stop;
    Bits errors;
    std::vector<BlockResult> results;
    const double time = seconds_of([&] {
      errors.clear();
      results.clear();
      WcdmaLink link(s);
      for (int i = 0; i < ttis; ++i) link.next_tti(&errors, &results);
    }, g_rounds);
    double failed = 0;
    for (const BlockResult& r : results) failed += !r.crc_passed;
    std::printf("64k vehicular-a 120 km/h, power control, %.0f s of stream%s: %.2f s (BLER %.4f)\n",
                ttis * 0.02, early_stop ? ", early stop" : ", 8 iterations", time, failed / results.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  if (smoke) g_rounds = 1;
  std::printf("%-34s %10s %10s %8s\n", "", "quillon", "IT++", "ratio");
  bench_turbo(smoke ? 2 : 40);
  bench_viterbi(smoke ? 20 : 500);
  bench_pattern(smoke ? 50 : 3000);
  return 0;
}
