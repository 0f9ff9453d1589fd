// SPDX-License-Identifier: GPL-3.0-or-later
// The number formats of a run's reports ("%10d", "%f", "%e" with three
// exponent digits, "nan" on every platform), for the programs around the
// simulator that write figures as a run does.
#ifndef QUILLON_QUILLON_REPORT_FORMAT_H_
#define QUILLON_QUILLON_REPORT_FORMAT_H_

#include "common/text_format.h"

#endif  // QUILLON_QUILLON_REPORT_FORMAT_H_
