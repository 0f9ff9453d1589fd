// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter file of a run, for the programs around the simulator: its
// settings by section (RunParameters), reading them as a run does, and
// writing a parameter file that a run reads back to the same settings.
#ifndef QUILLON_QUILLON_PARAMETER_FILE_H_
#define QUILLON_QUILLON_PARAMETER_FILE_H_

#include "common/parameter_file.h"

#endif  // QUILLON_QUILLON_PARAMETER_FILE_H_
