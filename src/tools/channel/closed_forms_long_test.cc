// SPDX-License-Identifier: GPL-3.0-or-later
// Every stage of the channel against its closed form: uncoded BER on AWGN and
// Rayleigh fading (with and without diversity), the Doppler spectrum of the
// fading, the turbo code near capacity, the Viterbi decoder against IT++'s,
// and power control. Tolerances come from the counts.
#include <gtest/gtest.h>
#include <itpp/comm/convcode.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "tools/channel/channel_statistics.h"
#include "tools/channel/gaussian.h"
#include "tools/channel/wcdma_link.h"

namespace quillon::channel {
namespace {

// Measures error rates, fading statistics and power control by simulation and holds them against a
// formula, a reference decoder or a second run. The helpers run a link or channel from a fixed
// seed and return plain numbers; the tests choose the operating points and the slack. Uncoded and
// power-controlled runs go through WcdmaLink, while the diversity, turbo and Viterbi tests form
// their own soft values, with mean 4g and variance 8g for a bit at signal-to-noise ratio g.
double from_db(double db) { return std::pow(10.0, db / 10.0); }

// An uncoded link of `bits` bits a 10 ms TTI; returns its bit error rate over `ttis`.
double uncoded_ber(Propagation propagation, bool qpsk, double ebn0_db, double speed_kmh, int ttis,
                   int bits) {
  LinkSettings s;
  s.format = {bits, 1, 10, 0, Code::kNone, 1.0};
  s.qpsk = qpsk;
  s.propagation = propagation;
  s.speed_kmh = speed_kmh;
  s.ebn0_db = ebn0_db;
  s.seed = 17;
  WcdmaLink link(s);
  Bits errors;
  std::vector<BlockResult> results;
  for (int i = 0; i < ttis; ++i) link.next_tti(&errors, &results);
  double wrong = 0;
  for (std::uint8_t e : errors) wrong += e;
  // Divides by the number of error flags the link returned, not by the bits requested.
  return wrong / static_cast<double>(errors.size());
}

TEST(ChannelClosedFormTest, UncodedAwgnIsQOfSqrtTwoEbN0) {
  for (bool qpsk : {false, true}) {
    for (double db : {0.0, 4.0, 8.0}) {
      // Eb/N0 is per bit, so BPSK and QPSK share one expected rate. At 0 dB it is Q(1.414) =
      // 0.0786, and five standard deviations over 3,000,000 trials allow about 0.0008 either way.
      const double expected = q_function(std::sqrt(2.0 * from_db(db)));
      const double trials = 150 * 20000.0;
      EXPECT_NEAR(uncoded_ber(Propagation::kAwgn, qpsk, db, 0, 150, 20000), expected,
                  rate_tolerance(expected, trials, 5))
          << (qpsk ? "QPSK " : "BPSK ") << db << " dB";
    }
  }
}

TEST(ChannelClosedFormTest, UncodedFlatRayleigh) {
  // 1000 km/h at 2140 MHz is a Doppler of about 2 kHz: 10 s hold some 20,000
  // fades. The fades, not the bits, are the independent trials: 10 % slack.
  for (double db : {0.0, 10.0}) {
    // One branch reduces the formula to (1 - mu) / 2: at 0 dB mu is 0.707 and the rate 0.146, at
    // 10 dB about 0.023.
    const double expected = rayleigh_mrc_ber(from_db(db), 1);
    EXPECT_NEAR(uncoded_ber(Propagation::kRayleigh, true, db, 1000, 1000, 4000), expected,
                0.1 * expected) << db << " dB";
  }
}

TEST(ChannelClosedFormTest, EqualPowerFingersGiveTheDiversityOfMaximumRatioCombining) {
  for (int branches : {2, 4}) {
    // The shares add up to 1, so `snr` remains the total over all fingers, which is what
    // rayleigh_mrc_ber expects before it divides by the branches.
    const std::vector<Path> fingers(static_cast<std::size_t>(branches), Path{0.0, 1.0 / branches});
    FadingChannel channel(fingers, true, doppler_hz(1000, 2140), 5);
    tools::Random random(3);
    Gaussian noise(&random);
    const double snr = from_db(8.0);
    std::vector<double> gains;
    double bits = 0, wrong = 0;
    for (int frame = 0; frame < 1000; ++frame) {
      channel.next_frame(2000, &gains);
      for (double gain : gains) {
        const double g = snr * gain;
        // Each bit is sent as a 0, whose soft value is positive, so a negative sum is an error.
        // Its probability is Q(4g / sqrt(8g)) = Q(sqrt(2g)), the BPSK rate at this gain: g = 2
        // gives mean 8, deviation 4 and Q(2).
        wrong += 4.0 * g + std::sqrt(8.0 * g) * noise.next() < 0.0;
        ++bits;
      }
    }
    const double expected = rayleigh_mrc_ber(snr, branches);
    EXPECT_NEAR(wrong / bits, expected, 0.12 * expected) << branches << " branches";
  }
}

// One finger's coefficients over `frames` radio frames of `symbols` symbols.
std::vector<std::complex<double>> tap_samples(double doppler, int frames, std::size_t symbols) {
  FadingChannel channel({Path{}}, true, doppler, 11);
  std::vector<std::complex<double>> all, taps;
  std::vector<double> gains;
  // One channel serves all frames and the samples are joined end to end, because the lags and
  // crossings measured later span frame boundaries.
  for (int f = 0; f < frames; ++f) {
    channel.next_frame(symbols, &gains, &taps);
    all.insert(all.end(), taps.begin(), taps.end());
  }
  return all;
}

TEST(ChannelClosedFormTest, FadingFollowsClarkesAutocorrelationAndLevelCrossings) {
  const double doppler = 100.0;
  const std::size_t per_frame = 1000;  // a symbol every 10 us
  const double symbol_s = 0.01 / per_frame;
  const std::vector<std::complex<double>> h = tap_samples(doppler, 20000, per_frame);  // 200 s
  const std::size_t n = h.size();
  double power = 0;
  for (const auto& v : h) power += std::norm(v);
  power /= static_cast<double>(n);
  EXPECT_NEAR(power, 1.0, 0.05);
  for (double lag_periods : {0.05, 0.1, 0.2, 0.38, 0.6}) {
    // A Doppler period is 10 ms or 1000 symbols, so 0.05 periods is a lag of 50. Rounding keeps a
    // quotient just under a whole number from losing a symbol.
    const std::size_t lag = static_cast<std::size_t>(std::lround(lag_periods / doppler / symbol_s));
    double sum = 0;
    for (std::size_t i = 0; i + lag < n; i += 7) sum += (h[i] * std::conj(h[i + lag])).real();
    // The sum takes every seventh sample, which makes ceil((n - lag) / 7) terms: 15 usable samples
    // give indices 0, 7 and 14, and (15 + 6) / 7 = 3. Dividing by the power scales lag zero to 1.
    const double measured = sum / static_cast<double>((n - lag + 6) / 7) / power;
    const double expected = std::cyl_bessel_j(0.0, 2.0 * std::numbers::pi * doppler * lag * symbol_s);
    EXPECT_NEAR(measured, expected, 0.05) << lag_periods << " Doppler periods";
  }
  for (double rho : {0.3, 1.0}) {
    const double threshold = rho * std::sqrt(power);
    std::size_t crossings = 0, below = 0;
    for (std::size_t i = 1; i < n; ++i) {
      // Counts downward passages only, so each fade is counted once and `below` divided by
      // `crossings` is the mean fade length in symbols.
      crossings += std::abs(h[i - 1]) >= threshold && std::abs(h[i]) < threshold;
      below += std::abs(h[i]) < threshold;
    }
    const double seconds = static_cast<double>(n) * symbol_s;
    // At rho 1 this is 92.2 fades a second and the next line gives 6.86 ms each; their product,
    // 0.632, is 1 - exp(-1), the share of time a Rayleigh envelope spends below that level.
    const double rate = std::sqrt(2.0 * std::numbers::pi) * doppler * rho * std::exp(-rho * rho);
    const double fade_s = (std::exp(rho * rho) - 1.0) / (rho * doppler * std::sqrt(2.0 * std::numbers::pi));
    EXPECT_NEAR(crossings / seconds, rate, 0.08 * rate) << "level crossing rate at rho " << rho;
    EXPECT_NEAR(below * symbol_s / static_cast<double>(crossings), fade_s, 0.08 * fade_s)
        << "mean fade duration at rho " << rho;
  }
}

// Bit errors and bits of `blocks` 5114-bit turbo blocks at `ebn0_db`, 8 iterations.
std::pair<double, double> turbo_errors(double ebn0_db, int blocks) {
  const std::size_t k = 5114;
  // Spreads the energy of k data bits over all 3k + 12 coded bits, tail included: 5114 / 15354 is
  // 0.333, so 1 dB per data bit leaves 0.419 per coded bit.
  const double ec = from_db(ebn0_db) * k / (3.0 * k + 12.0);
  tools::Random random(ebn0_db * 1000 + 1);
  Gaussian noise(&random);
  TurboCode turbo;
  double wrong = 0;
  for (int b = 0; b < blocks; ++b) {
    Bits data(k);
    for (auto& bit : data) bit = random.next_u64() >> 63;
    const Bits coded = TurboCode::encode(data);
    std::vector<float> soft;
    for (std::uint8_t bit : coded) {
      soft.push_back(static_cast<float>(4.0 * ec * (bit ? -1.0 : 1.0) + std::sqrt(8.0 * ec) * noise.next()));
    }
    Bits decoded;
    turbo.decode(soft, {}, &decoded);
    for (std::size_t i = 0; i < k; ++i) wrong += decoded[i] != data[i];
  }
  return {wrong, static_cast<double>(blocks) * k};
}

TEST(ChannelClosedFormTest, TurboCodeWorksWithinOneAndAHalfDecibelsOfCapacity) {
  // The Shannon limit of rate 1/3 with binary input is -0.5 dB.
  const auto [wrong_good, bits_good] = turbo_errors(1.0, 400);
  // 400 blocks hold 2,045,600 bits, so the limit below allows 204 wrong ones.
  EXPECT_GE(bits_good, 2e6);
  EXPECT_LE(wrong_good / bits_good, 1e-4);
  // The lower point must fail: a noise scale that is too small would pass the first check easily
  // but would also decode these blocks too well.
  const auto [wrong_bad, bits_bad] = turbo_errors(0.2, 40);
  EXPECT_GE(wrong_bad / bits_bad, 1e-2);
}

TEST(ChannelClosedFormTest, ViterbiDecoderMatchesItppsOnTheSameValues) {
  for (int n : {2, 3}) {
    itpp::Convolutional_Code reference;
    reference.set_generator_polynomials(n == 2 ? itpp::ivec("0561 0753") : itpp::ivec("0557 0663 0711"), 9);
    ConvolutionalCode mine(n);
    for (double db : {1.5, 2.5, 3.5}) {
      // Leaves the eight tail bits out of the energy, which does no harm here: the two decoders
      // are compared with each other on equal input, not with a formula.
      const double ec = from_db(db) / n;
      tools::Random random(n * 100 + static_cast<std::uint64_t>(db * 10));
      Gaussian noise(&random);
      double mine_wrong = 0, reference_wrong = 0, bits = 0;
      for (int b = 0; b < 400; ++b) {
        Bits data(504);
        for (auto& bit : data) bit = random.next_u64() >> 63;
        std::vector<float> soft;
        itpp::vec received;
        for (std::uint8_t bit : mine.encode(data)) {
          soft.push_back(static_cast<float>(4.0 * ec * (bit ? -1.0 : 1.0) + std::sqrt(8.0 * ec) * noise.next()));
        }
        received.set_size(static_cast<int>(soft.size()));
        for (std::size_t i = 0; i < soft.size(); ++i) received(static_cast<int>(i)) = soft[i];
        const Bits decoded = mine.decode(soft);
        itpp::bvec reference_decoded;
        reference.decode_tail(received, reference_decoded);
        for (std::size_t i = 0; i < data.size(); ++i) {
          mine_wrong += decoded[i] != data[i];
          reference_wrong += reference_decoded(static_cast<int>(i)) != data[i];
        }
        bits += 504;
      }
      // The same values: both maximum-likelihood decoders agree but for ties.
      EXPECT_NEAR(mine_wrong, reference_wrong, 3 * std::sqrt(reference_wrong) + 3)
          << "rate 1/" << n << " at " << db << " dB";
    }
  }
}

struct PowerControlRun {
  double bler;
  double sir_deviation_db;
};

PowerControlRun power_controlled(Propagation propagation, double speed_kmh, bool control, int ttis) {
  LinkSettings s;
  s.format = *bearer_format("12.2k");
  s.propagation = propagation;
  s.speed_kmh = speed_kmh;
  s.power_control = control;
  s.ebn0_db = 6.0;
  s.target_bler = 0.01;
  s.seed = 23;
  WcdmaLink link(s);
  Bits errors;
  std::vector<BlockResult> results;
  for (int i = 0; i < ttis; ++i) link.next_tti(&errors, &results);
  double failed = 0;
  for (const BlockResult& r : results) failed += !r.crc_passed;
  return {failed / static_cast<double>(results.size()), link.slot_sir().deviation_db()};
}

TEST(ChannelClosedFormTest, OuterLoopReachesItsTargetBlerAndInnerLoopFollowsSlowFading) {
  for (auto [propagation, speed] : {std::pair{Propagation::kPedestrianA, 3.0},
                                    std::pair{Propagation::kVehicularA, 120.0}}) {
    const PowerControlRun run = power_controlled(propagation, speed, true, 20000);
    // The lower bound matters as much as the upper one: a loop that spends too much power would
    // show too few failed blocks, not too many.
    EXPECT_GE(run.bler, 0.007) << propagation_name(propagation);
    EXPECT_LE(run.bler, 0.014) << propagation_name(propagation);
  }
  // At 3 km/h the loop removes most of the fading; at 120 km/h it cannot follow.
  const double slow_free = power_controlled(Propagation::kPedestrianA, 3, false, 2000).sir_deviation_db;
  const double slow_controlled = power_controlled(Propagation::kPedestrianA, 3, true, 2000).sir_deviation_db;
  // Both runs share seed, speed and profile and differ only in the control flag, so the ratio
  // isolates the loop's effect: a free deviation of 5 dB would have to drop below 2 dB.
  EXPECT_LT(slow_controlled, 0.4 * slow_free);
  const double fast_free = power_controlled(Propagation::kVehicularA, 120, false, 2000).sir_deviation_db;
  const double fast_controlled = power_controlled(Propagation::kVehicularA, 120, true, 2000).sir_deviation_db;
  EXPECT_GT(fast_controlled, 0.7 * fast_free);
}

}  // namespace
}  // namespace quillon::channel
