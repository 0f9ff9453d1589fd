// SPDX-License-Identifier: GPL-3.0-or-later
// The propagation channel seen by an ideal Rake receiver: one finger per path
// of the profile (paths less than one chip at 3.84 Mcps after the finger's
// first path merged into it, their powers summed), each fading independently
// with IT++'s Rice (sum of sinusoids, Jakes spectrum) generator at the
// Doppler frequency f_d = v f_c / c. Path powers are normalised to a total of
// one, so the mean combined gain is one.
//
// The taps are generated at `samples_per_slot` points a slot (at least 16 a
// Doppler period) and interpolated linearly to each symbol. IT++ draws each
// tap's sinusoids (method of exact Doppler spread, 16 and 17 of them for the
// two quadratures); their sum is evaluated here by rotating phasors, set
// afresh from cos and sin at each radio frame, because IT++'s generator calls
// cos for every sinusoid of every sample and cost most of a pattern's time. Perfect channel
// estimates and maximum ratio combining make the receiver's signal to noise
// ratio the transmitted one times sum |h_l|^2; inter-path interference is left out.
#ifndef QUILLON_TOOLS_CHANNEL_FADING_CHANNEL_H_
#define QUILLON_TOOLS_CHANNEL_FADING_CHANNEL_H_

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::channel {

enum class Propagation { kAwgn, kRayleigh, kPedestrianA, kPedestrianB, kVehicularA, kVehicularB };

std::optional<Propagation> parse_propagation(const std::string& name);
const char* propagation_name(Propagation propagation);

struct Path {
  double delay_s = 0.0;
  double power = 1.0;  // linear
};

// The paths of a profile (IT++'s ITU tables; one path for awgn and rayleigh).
std::vector<Path> profile_paths(Propagation propagation);
// The Rake fingers of `paths` (sorted by delay): each path joins the finger
// whose first path is less than one chip earlier. Powers normalised to sum 1.
std::vector<Path> rake_fingers(const std::vector<Path>& paths);

constexpr double kChipRateHz = 3.84e6;
constexpr double kSlotSeconds = 1.0 / 1500.0;

double doppler_hz(double speed_kmh, double carrier_mhz);

class FadingChannel {
 public:
  // `fingers` fade independently (none fade when `fading` is false: the
  // channel is then AWGN). IT++'s process-wide generator is reseeded from
  // `seed` here, under a lock, and left as it is after.
  FadingChannel(const std::vector<Path>& fingers, bool fading, double doppler_hz, std::uint32_t seed);

  // Advances by one 10 ms radio frame of `symbols` equally long symbols and
  // sets gains[i], the combined gain sum |h_l|^2 at the middle of symbol i;
  // with `taps`, also the coefficients, symbol-major.
  void next_frame(std::size_t symbols, std::vector<double>* gains,
                  std::vector<std::complex<double>>* taps = nullptr);

 private:
  std::vector<double> powers_;
  bool fading_;
  int samples_per_slot_ = 1;
  struct Sinusoid {
    double amplitude, radians_per_sample, phase;
  };
  struct Tap {
    std::vector<Sinusoid> in_phase, quadrature;
    std::complex<double> constant;  // the tap of a channel that does not move
  };
  std::complex<double> tap_at(const Tap& tap, std::int64_t sample) const;
  void generate(const Tap& tap, std::int64_t first_sample, int count, std::complex<double>* out) const;

  bool moving_ = false;
  std::vector<Tap> taps_;
  std::int64_t next_sample_ = 0;   // time of the next tap sample, in samples
  std::vector<std::vector<std::complex<double>>> samples_;  // per finger: the last sample of the previous frame, then this frame's
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_FADING_CHANNEL_H_
