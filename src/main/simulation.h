// One simulation run from the command line to the exit status.
#ifndef QUILLON_MAIN_SIMULATION_H_
#define QUILLON_MAIN_SIMULATION_H_

namespace quillon {

// Runs quillon with argv[0..argc) and returns the exit status: 0 after a
// complete run whose output RTP stream was written out cleanly, -1 otherwise.
// Fatal errors end the process from within.
int run_simulation(int argc, const char* const* argv);

}  // namespace quillon

#endif  // QUILLON_MAIN_SIMULATION_H_
