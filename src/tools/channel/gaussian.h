// SPDX-License-Identifier: GPL-3.0-or-later
// Standard normal values from the project's seeded generator (Box-Muller on
// its 53-bit uniforms, two values per pair), so that noise depends only on
// the seed and the C library's log, sqrt, cos and sin.
#ifndef QUILLON_TOOLS_CHANNEL_GAUSSIAN_H_
#define QUILLON_TOOLS_CHANNEL_GAUSSIAN_H_

#include <cmath>
#include <numbers>

#include "tools/common/random.h"

namespace quillon::channel {

class Gaussian {
 public:
  explicit Gaussian(tools::Random* random) : random_(random) {}

  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = 1.0 - random_->next_double();  // (0, 1]: the log is finite
    const double u2 = random_->next_double();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }

 private:
  tools::Random* random_;  // not owned
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_GAUSSIAN_H_
