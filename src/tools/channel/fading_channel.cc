// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/fading_channel.h"

#include <itpp/base/random.h>
#include <itpp/comm/channel.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mutex>
#include <numbers>

namespace quillon::channel {

namespace {

// Turns a propagation profile into Rake fingers and produces their combined gain for each symbol,
// frame after frame. profile_paths gives delays and powers, rake_fingers merges and normalises
// them, and FadingChannel is built from fingers and a Doppler frequency. Its constructor draws the
// random parameters; next_frame then evaluates them without drawing anything, continuing from the
// sample index and last sample that the previous call left, so one object serves one sequence of
// frames.
struct ProfileName {
  Propagation propagation;
  const char* name;
};

constexpr ProfileName kProfiles[] = {
    {Propagation::kAwgn, "awgn"},
    {Propagation::kRayleigh, "rayleigh"},
    {Propagation::kPedestrianA, "pedestrian-a"},
    {Propagation::kPedestrianB, "pedestrian-b"},
    {Propagation::kVehicularA, "vehicular-a"},
    {Propagation::kVehicularB, "vehicular-b"},
};

constexpr double kSpeedOfLightMps = 299792458.0;
// Tap samples per Doppler period, at least: linear interpolation between them
// then stays within about 2 % of the tap.
constexpr double kSamplesPerDopplerPeriod = 16.0;

}  // namespace

std::optional<Propagation> parse_propagation(const std::string& name) {
  for (const ProfileName& p : kProfiles) {
    if (name == p.name) return p.propagation;
  }
  return std::nullopt;
}

const char* propagation_name(Propagation propagation) {
  for (const ProfileName& p : kProfiles) {
    if (p.propagation == propagation) return p.name;
  }
  return "?";
}

std::vector<Path> profile_paths(Propagation propagation) {
  itpp::CHANNEL_PROFILE profile;
  switch (propagation) {
    case Propagation::kPedestrianA: profile = itpp::ITU_Pedestrian_A; break;
    case Propagation::kPedestrianB: profile = itpp::ITU_Pedestrian_B; break;
    case Propagation::kVehicularA: profile = itpp::ITU_Vehicular_A; break;
    case Propagation::kVehicularB: profile = itpp::ITU_Vehicular_B; break;
    // Awgn and rayleigh both get one path with delay 0 and power 1, so the choice between them has
    // to reach FadingChannel through its fading flag.
    default: return {Path{}};
  }
  const itpp::Channel_Specification profile_table(profile);
  const itpp::vec power_db = profile_table.get_avg_power_dB();
  const itpp::vec delay_s = profile_table.get_delay_prof();
  std::vector<Path> paths;
  for (int i = 0; i < power_db.size(); ++i) {
    paths.push_back({delay_s(i), std::pow(10.0, power_db(i) / 10.0)});
  }
  return paths;
}

std::vector<Path> rake_fingers(const std::vector<Path>& paths) {
  const double chip_s = 1.0 / kChipRateHz;
  std::vector<Path> fingers;
  double total = 0.0;
  for (const Path& path : paths) {
    // The distance is measured from the finger's first path, since merging leaves delay_s alone.
    // One chip is about 260 ns: paths at 0, 200 and 400 ns give two fingers, at 0 and 400 ns. The
    // input must be sorted, as a negative difference would also merge.
    if (!fingers.empty() && path.delay_s - fingers.back().delay_s < chip_s) {
      fingers.back().power += path.power;
    } else {
      fingers.push_back(path);
    }
    total += path.power;
  }
  for (Path& finger : fingers) finger.power /= total;
  return fingers;
}

// Dividing km/h by 3.6 gives m/s: 3 km/h at 2140 MHz makes about 5.95 Hz.
double doppler_hz(double speed_kmh, double carrier_mhz) {
  return speed_kmh / 3.6 * carrier_mhz * 1e6 / kSpeedOfLightMps;
}

namespace {

// IT++'s sum-of-sinusoids generator with its drawn parameters in view.
class MedsGenerator : public itpp::Rice_Fading_Generator {
 public:
  // init() draws the sinusoids, so an object must be constructed while FadingChannel's constructor
  // holds its lock on IT++'s random generator.
  explicit MedsGenerator(double norm_doppler) : itpp::Rice_Fading_Generator(norm_doppler) { init(); }
  const itpp::vec& frequencies(int q) const { return q == 0 ? f1 : f2; }
  const itpp::vec& amplitudes(int q) const { return q == 0 ? c1 : c2; }
  const itpp::vec& phases(int q) const { return q == 0 ? th1 : th2; }
};

}  // namespace

FadingChannel::FadingChannel(const std::vector<Path>& fingers, bool fading, double doppler,
                             std::uint32_t seed)
    : fading_(fading) {
  for (const Path& finger : fingers) powers_.push_back(finger.power);
  // Without fading no taps or samples are made; next_frame returns before it would index them.
  if (!fading_) return;
  moving_ = doppler > 0.0;
  // At 250 Hz, 16 * 250 / 1500 = 2.67 rounds up to 3 samples a slot, or 18 a Doppler period. The
  // floor of 1 covers a Doppler of 0, where the ceiling is 0 and the next line would divide by it.
  samples_per_slot_ = std::max(
      1, static_cast<int>(std::ceil(kSamplesPerDopplerPeriod * doppler * kSlotSeconds)));
  const double norm_doppler = doppler * kSlotSeconds / samples_per_slot_;
  // IT++'s random generator is one for the process: reseeding it and drawing
  // every finger's parameters is one step, so that two channels made at once
  // in two threads still get the parameters of their own seeds.
  static std::mutex itpp_random;
  std::lock_guard<std::mutex> lock(itpp_random);
  itpp::RNG_reset(seed);
  for (double power : powers_) {
    Tap tap;
    // A finger's power scales |h|^2, so the tap itself scales with the square root.
    const double amplitude = std::sqrt(power);
    if (moving_) {
      const MedsGenerator generator(norm_doppler);
      for (int q = 0; q < 2; ++q) {
        std::vector<Sinusoid>& out = q == 0 ? tap.in_phase : tap.quadrature;
        for (int n = 0; n < generator.frequencies(q).size(); ++n) {
          out.push_back({amplitude * generator.amplitudes(q)(n),
                         2.0 * std::numbers::pi * generator.frequencies(q)(n) * norm_doppler,
                         generator.phases(q)(n)});
        }
      }
    } else {
      // With zero Doppler, one random complex value drawn now holds for the channel's whole life.
      itpp::Static_Fading_Generator generator;
      generator.init();
      itpp::cvec value;
      generator.generate(1, value);
      tap.constant = amplitude * value(0);
    }
    taps_.push_back(std::move(tap));
    // Sample 0 is stored ahead so that the first next_frame has a left end point to interpolate
    // from; that is why next_sample_ starts at 1.
    samples_.push_back({tap_at(taps_.back(), 0)});
  }
  next_sample_ = 1;
}

std::complex<double> FadingChannel::tap_at(const Tap& tap, std::int64_t sample) const {
  std::complex<double> value;
  generate(tap, sample, 1, &value);
  return value;
}

void FadingChannel::generate(const Tap& tap, std::int64_t first_sample, int count,
                             std::complex<double>* out) const {
  if (!moving_) {
    std::fill(out, out + count, tap.constant);
    return;
  }
  std::fill(out, out + count, std::complex<double>());
  // The starting phase comes from the absolute sample index, so consecutive frames join without a
  // jump.
  const double t = static_cast<double>(first_sample);
  for (int q = 0; q < 2; ++q) {
    for (const Sinusoid& s : q == 0 ? tap.in_phase : tap.quadrature) {
      // amplitude cos(w t + phase), as the real part of a phasor turned by w a sample.
      const double start = s.radians_per_sample * t + s.phase;
      std::complex<double> phasor(s.amplitude * std::cos(start), s.amplitude * std::sin(start));
      const std::complex<double> turn(std::cos(s.radians_per_sample), std::sin(s.radians_per_sample));
      for (int j = 0; j < count; ++j) {
        if (q == 0) {
          out[j] += std::complex<double>(phasor.real(), 0.0);
        } else {
          out[j] += std::complex<double>(0.0, phasor.real());
        }
        phasor *= turn;
      }
    }
  }
}

void FadingChannel::next_frame(std::size_t symbols, std::vector<double>* gains,
                               std::vector<std::complex<double>>* taps) {
  gains->assign(symbols, 1.0);
  if (taps) taps->assign(symbols * powers_.size(), std::complex<double>(1.0, 0.0));
  if (!fading_) return;
  const int per_frame = 15 * samples_per_slot_;
  std::fill(gains->begin(), gains->end(), 0.0);
  for (std::size_t l = 0; l < powers_.size(); ++l) {
    std::vector<std::complex<double>>& s = samples_[l];
    // Saved before the resize and put back as s[0], so that interpolation runs across the frame
    // boundary. In the first frame s grows from 1 element to per_frame + 1.
    const std::complex<double> last = s.back();
    s.resize(static_cast<std::size_t>(per_frame) + 1);
    s[0] = last;
    generate(taps_[l], next_sample_, per_frame, s.data() + 1);
    for (std::size_t i = 0; i < symbols; ++i) {
      // The middle of symbol i, in tap sample intervals from the frame's start.
      const double x = (static_cast<double>(i) + 0.5) * per_frame / static_cast<double>(symbols);
      // With 15 samples a frame and 10 symbols, symbol 4 has x = 6.75, so h takes a quarter of
      // s[6] and three quarters of s[7]. The cap keeps j + 1 inside s should rounding bring x up
      // to per_frame.
      const std::size_t j = std::min(static_cast<std::size_t>(x), static_cast<std::size_t>(per_frame - 1));
      const double w = x - static_cast<double>(j);
      const std::complex<double> h = s[j] * (1.0 - w) + s[j + 1] * w;
      (*gains)[i] += std::norm(h);
      if (taps) (*taps)[i * powers_.size() + l] = h;
    }
  }
  next_sample_ += per_frame;
}

}  // namespace quillon::channel
