// The guard that keeps a run from writing over one of its own inputs.
#include "common/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/e2e.h"

namespace quillon {
namespace {

using testing::ScratchDir;

::testing::Matcher<const std::string&> exactly(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

TEST(RunFilesDeathTest, OutputThatIsARecordedInputEndsTheRunBeforeEmptyingIt) {
  ScratchDir dir;
  dir.write("input.bin", "keep");
  ASSERT_EQ(::link(dir.path_of("input.bin").c_str(), dir.path_of("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink("input.bin", dir.path_of("soft.bin").c_str()), 0);
  std::FILE* input = open_run_input(dir.path_of("input.bin"), "rb");
  ASSERT_NE(input, nullptr);
  for (const char* name : {"input.bin", "hard.bin", "soft.bin"}) {
    const std::string path = dir.path_of(name);
    EXPECT_EXIT(open_run_output("PACKET-DATA-AGENT", path, "wb"), ::testing::ExitedWithCode(255),
                exactly("!!error in module PACKET-DATA-AGENT: file " + path +
                        " is an input of this run and cannot be written\n"));
  }
  EXPECT_EQ(dir.read("input.bin"), "keep");
  std::fclose(input);
  forget_run_inputs();
}

TEST(RunFilesTest, OtherOutputsAndForgottenInputsOpen) {
  ScratchDir dir;
  dir.write("input.bin", "keep");
  std::FILE* input = open_run_input(dir.path_of("input.bin"), "rb");
  ASSERT_NE(input, nullptr);
  std::fclose(input);
  std::FILE* other = open_run_output("MAIN", dir.path_of("other.txt"), "w");
  ASSERT_NE(other, nullptr);
  std::fclose(other);
  forget_run_inputs();
  std::FILE* again = open_run_output("MAIN", dir.path_of("input.bin"), "w");
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(dir.read("input.bin"), "");
}

TEST(RunFilesTest, MissingFilesAndDirectoriesAreNoInputs) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.path_of("folder").c_str(), 0755), 0);
  EXPECT_EQ(open_run_input(dir.path_of("missing.bin"), "rb"), nullptr);
  EXPECT_EQ(open_run_input(dir.path_of("folder"), "rb"), nullptr);
  EXPECT_EQ(open_run_output("MAIN", dir.path_of("folder"), "w"), nullptr);
  EXPECT_EQ(open_run_output("MAIN", dir.path_of("nowhere/log.txt"), "w"), nullptr);
}

}  // namespace
}  // namespace quillon
