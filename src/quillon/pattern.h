// SPDX-License-Identifier: GPL-3.0-or-later
// The bit-error pattern as a run walks it, for the programs around the
// simulator: the walk over the pattern's bytes frame by frame, wrapping at
// its end, that decides which frames are hit.
#ifndef QUILLON_QUILLON_PATTERN_H_
#define QUILLON_QUILLON_PATTERN_H_

#include "loss_generator/pattern_walk.h"

#endif  // QUILLON_QUILLON_PATTERN_H_
