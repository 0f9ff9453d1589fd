// SPDX-License-Identifier: GPL-3.0-or-later
// Unit tests of fatal paths: a fatal error writes its line to standard error
// and throws RunFailure up to the run's driver.
#ifndef QUILLON_TESTS_SUPPORT_FATAL_ERROR_H_
#define QUILLON_TESTS_SUPPORT_FATAL_ERROR_H_

#include <gtest/gtest.h>

#include <string>

#include "common/diagnostics.h"

namespace quillon::testing {

// Everything `action` writes to standard error, followed by "<no fatal
// error>" unless it ended with a fatal error.
template <typename Action>
std::string fatal_error_of(Action&& action) {
  ::testing::internal::CaptureStderr();
  try {
    action();
  } catch (const RunFailure&) {
    return ::testing::internal::GetCapturedStderr();
  }
  return ::testing::internal::GetCapturedStderr() + "<no fatal error>";
}

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_FATAL_ERROR_H_
