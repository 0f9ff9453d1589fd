// SPDX-License-Identifier: GPL-3.0-or-later
// Closed-loop power control of the dedicated channel. The inner loop runs at
// 1500 Hz: after each slot the receiver compares the slot's SIR with the
// target and sends one TPC command (up or down by the step), which the
// transmitter may read wrongly and applies `delay_slots` slots later, within
// its power range. The outer loop moves the SIR target once per transport
// block towards a target block error rate: up by its step after a failed CRC,
// down by step x BLER / (1 - BLER) after a good one.
#ifndef QUILLON_TOOLS_CHANNEL_POWER_CONTROL_H_
#define QUILLON_TOOLS_CHANNEL_POWER_CONTROL_H_

#include <deque>

#include "tools/common/random.h"

namespace quillon::channel {

struct InnerLoopSettings {
  double step_db = 1.0;
  double command_error = 0.04;  // probability that a command is read as its opposite
  int delay_slots = 1;
  double min_power_db = -20.0;  // relative to the nominal transmit power
  double max_power_db = 20.0;
};

class InnerLoop {
 public:
  // `random` draws the command errors; not owned. REQUIRES: delay_slots >= 1.
  InnerLoop(const InnerLoopSettings& settings, tools::Random* random);

  // Transmit power of the current slot, dB over the nominal.
  double power_db() const { return power_db_; }
  // Ends a slot received at `sir_db` against `target_db`.
  void end_slot(double sir_db, double target_db);

 private:
  InnerLoopSettings settings_;
  tools::Random* random_;
  double power_db_ = 0.0;
  std::deque<int> pending_;  // commands sent, not yet applied: +1 up, -1 down
};

class OuterLoop {
 public:
  // The target starts at `initial_db` and stays within [min_db, max_db], so a
  // link at full power does not wind it up without bound.
  OuterLoop(double target_bler, double step_db, double initial_db, double min_db, double max_db);

  double target_db() const { return target_db_; }
  void end_block(bool crc_passed);

 private:
  double up_db_, down_db_, target_db_, min_db_, max_db_;
};

}  // namespace quillon::channel

#endif  // QUILLON_TOOLS_CHANNEL_POWER_CONTROL_H_
