// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/execute/run_outcome.h"

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

// Checks on literal values, with no process started, that kind and code survive the status text
// and that malformed text is refused, then the wording for display and the choice of the error
// line.
TEST(SweepRunOutcomeTest, StatusFileRoundTripsAndRefusesOtherText) {
  for (const RunOutcome outcome : {RunOutcome{RunOutcome::Kind::kExited, 0}, RunOutcome{RunOutcome::Kind::kExited, 255},
                                   RunOutcome{RunOutcome::Kind::kSignalled, 9}}) {
    RunOutcome read;
    ASSERT_TRUE(parse_status_file_text(status_file_text(outcome), &read));
    EXPECT_EQ(read.kind, outcome.kind);
    EXPECT_EQ(read.code, outcome.code);
  }
  RunOutcome read;
  // "exit" lacks the space of its prefix, "exit 1234" has a digit too many, and "signal -1" stops
  // at the minus sign.
  for (const char* text : {"", "exit", "exit x", "exit 1234", "signal -1", "done 0"}) {
    EXPECT_FALSE(parse_status_file_text(text, &read)) << text;
  }
  EXPECT_EQ((RunOutcome{RunOutcome::Kind::kSignalled, 9}).describe(), "killed by signal 9");
  EXPECT_EQ(RunOutcome{}.column_text(), "not finished");
}

TEST(SweepRunOutcomeTest, ErrorLineIsTheLastNonEmptyLine) {
  EXPECT_EQ(last_error_line("!!error in module MAIN: couldn't open file p.txt \n"),
            "!!error in module MAIN: couldn't open file p.txt");
  // An empty line and one of blanks follow "second", and both are passed over.
  EXPECT_EQ(last_error_line("first\nsecond\n\n  \n"), "second");
  EXPECT_EQ(last_error_line("no line break"), "no line break");
  EXPECT_EQ(last_error_line("\n\n"), "");
  EXPECT_EQ(last_error_line(""), "");
}

}  // namespace
}  // namespace quillon::sweep
