// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/power_control.h"

#include <algorithm>
#include <cassert>

namespace quillon::channel {

InnerLoop::InnerLoop(const InnerLoopSettings& settings, tools::Random* random)
    : settings_(settings), random_(random) {
  assert(settings_.delay_slots >= 1);
}

void InnerLoop::end_slot(double sir_db, double target_db) {
  int command = sir_db < target_db ? 1 : -1;
  // With a zero error rate no number is drawn, so the shared generator's sequence stays untouched.
  if (settings_.command_error > 0.0 && random_->next_double() < settings_.command_error) {
    command = -command;
  }
  pending_.push_back(command);
  // Between calls at most delay_slots - 1 commands wait. With 3, the first two calls leave the
  // power alone and the third applies the first command; with 1, each command acts at once.
  if (static_cast<int>(pending_.size()) < settings_.delay_slots) return;
  // Steps beyond a limit are lost, not saved up, so the first opposite command moves the power
  // back.
  power_db_ = std::clamp(power_db_ + pending_.front() * settings_.step_db, settings_.min_power_db,
                         settings_.max_power_db);
  pending_.pop_front();
}

// The steps balance at the target rate: for BLER 0.1 and a 0.9 dB step, down is 0.1 dB, so nine
// passes offset one failure.
OuterLoop::OuterLoop(double target_bler, double step_db, double initial_db, double min_db,
                     double max_db)
    : up_db_(step_db),
      down_db_(step_db * target_bler / (1.0 - target_bler)),
      target_db_(initial_db),
      min_db_(min_db),
      max_db_(max_db) {
  assert(target_bler > 0.0 && target_bler < 1.0);
}

void OuterLoop::end_block(bool crc_passed) {
  target_db_ = std::clamp(target_db_ + (crc_passed ? -down_db_ : up_db_), min_db_, max_db_);
}

}  // namespace quillon::channel
