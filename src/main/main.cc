// SPDX-License-Identifier: GPL-3.0-or-later
// quillon <ParameterFile> [options]: simulates an RTP packet stream over the
// radio link of a 3G mobile system.
#include "main/simulation.h"

int main(int argc, char** argv) { return quillon::run_simulation(argc, argv); }
