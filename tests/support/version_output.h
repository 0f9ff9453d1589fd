// SPDX-License-Identifier: GPL-3.0-or-later
// The check of what `PROGRAM --version` prints: "PROGRAM VERSION" (the version
// CMake gives the tests as QUILLON_VERSION), the copyright, license and warranty
// lines, and the commit line when the build came from a git checkout.
#ifndef QUILLON_TESTS_SUPPORT_VERSION_OUTPUT_H_
#define QUILLON_TESTS_SUPPORT_VERSION_OUTPUT_H_

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quillon::testing {

inline ::testing::AssertionResult IsVersionText(const std::string& out, const std::string& program) {
  std::string version = QUILLON_VERSION;
  for (std::size_t dot = version.find('.'); dot != std::string::npos; dot = version.find('.', dot + 2)) {
    version.insert(dot, "\\");
  }
  const std::regex pattern(
      program + " " + version + "\n" +
      "Copyright \\(C\\) 2026 The quillon developers\\.\n"
      "License GPL-3\\.0-or-later: GNU GPL version 3 or later <https://gnu\\.org/licenses/gpl\\.html>\\.\n"
      "This is free software: you are free to change and redistribute it\\.\n"
      "There is NO WARRANTY, to the extent permitted by law\\.\n"
      "(\nBuilt from git commit [0-9a-f]{40}(, with uncommitted changes)?\\.\n)?");
  if (std::regex_match(out, pattern)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the --version text of " << program << ":\n" << out;
}

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_VERSION_OUTPUT_H_
