// End-to-end tests of the driver: the command line, the opening order of the
// run's files and the driver's failures.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

TEST(DriverEndToEndTest, OddWordCountShowsUsageAndCreatesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"params.txt", "-p"}, {"params.txt", "-e", "x", "-i"}}) {
    ScratchDir dir;
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kUsage);
    EXPECT_TRUE(dir.files().empty());
  }
}

TEST(DriverEndToEndTest, OptionsBeforeTheParameterFileNameTheOptionAsParameterFile) {
  ScratchDir dir;
  dir.write("params.txt", ParameterFile().text());
  const RunResult run = run_quillon(dir, {"-p", "5", "params.txt"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "!!error in module MAIN: couldn't open file -p \n");
  EXPECT_EQ(dir.files().size(), 1u);
}

}  // namespace
}  // namespace quillon::testing
