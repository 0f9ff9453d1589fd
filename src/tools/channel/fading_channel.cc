// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/fading_channel.h"

#include <itpp/base/random.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quillon::tools::channel {

namespace {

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
    default: return {Path{}};
  }
  const itpp::Channel_Specification specification(profile);
  const itpp::vec power_db = specification.get_avg_power_dB();
  const itpp::vec delay_s = specification.get_delay_prof();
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

double doppler_hz(double speed_kmh, double carrier_mhz) {
  return speed_kmh / 3.6 * carrier_mhz * 1e6 / kSpeedOfLightMps;
}

FadingChannel::FadingChannel(const std::vector<Path>& fingers, bool fading, double doppler,
                             std::uint32_t seed)
    : fading_(fading) {
  for (const Path& finger : fingers) powers_.push_back(finger.power);
  if (!fading_) return;
  samples_per_slot_ = std::max(
      1, static_cast<int>(std::ceil(kSamplesPerDopplerPeriod * doppler * kSlotSeconds)));
  const double sample_rate_hz = samples_per_slot_ / kSlotSeconds;
  itpp::RNG_reset(seed);
  samples_.resize(powers_.size());
  for (std::size_t l = 0; l < powers_.size(); ++l) {
    std::unique_ptr<itpp::Fading_Generator> generator;
    if (doppler > 0.0) {
      generator = std::make_unique<itpp::Rice_Fading_Generator>(doppler / sample_rate_hz);
    } else {
      generator = std::make_unique<itpp::Static_Fading_Generator>();
    }
    generator->init();
    generator->generate(1, samples_[l]);
    samples_[l] *= std::sqrt(powers_[l]);
    generators_.push_back(std::move(generator));
  }
}

void FadingChannel::next_frame(std::size_t symbols, std::vector<double>* gains,
                               std::vector<std::complex<double>>* taps) {
  gains->assign(symbols, 1.0);
  if (taps) taps->assign(symbols * powers_.size(), std::complex<double>(1.0, 0.0));
  if (!fading_) return;
  const int per_frame = 15 * samples_per_slot_;
  std::fill(gains->begin(), gains->end(), 0.0);
  itpp::cvec fresh;
  for (std::size_t l = 0; l < powers_.size(); ++l) {
    itpp::cvec& s = samples_[l];
    const std::complex<double> last = s(s.size() - 1);
    generators_[l]->generate(per_frame, fresh);
    s.set_size(per_frame + 1);
    s(0) = last;
    const double amplitude = std::sqrt(powers_[l]);
    for (int j = 0; j < per_frame; ++j) s(j + 1) = amplitude * fresh(j);
    for (std::size_t i = 0; i < symbols; ++i) {
      // The middle of symbol i, in tap sample intervals from the frame's start.
      const double x = (static_cast<double>(i) + 0.5) * per_frame / static_cast<double>(symbols);
      const int j = std::min(static_cast<int>(x), per_frame - 1);
      const double w = x - j;
      const std::complex<double> h = s(j) * (1.0 - w) + s(j + 1) * w;
      (*gains)[i] += std::norm(h);
      if (taps) (*taps)[i * powers_.size() + l] = h;
    }
  }
}

}  // namespace quillon::tools::channel
