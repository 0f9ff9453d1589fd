// SPDX-License-Identifier: GPL-3.0-or-later
// Whether two names are one file, by the one rule every program of quillon
// uses to keep an output off its inputs and off its other outputs.
#ifndef QUILLON_QUILLON_SAME_FILE_H_
#define QUILLON_QUILLON_SAME_FILE_H_

#include "common/same_file.h"

#endif  // QUILLON_QUILLON_SAME_FILE_H_
