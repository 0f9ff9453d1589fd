// The guard that keeps a run from writing over one of its own inputs.
#include "common/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/diagnostics.h"
#include "support/e2e.h"

namespace quillon {
namespace {

using testing::ScratchDir;

// Checks which files a RunFiles object lets a run open for writing. open_input records each input
// it opens, and open_output throws RunFailure when its path leads to a recorded one, even under
// another name. The record belongs to one object, so a new one may overwrite the same file. Files
// that cannot be opened give a null pointer instead of an exception.
TEST(RunFilesTest, OutputThatIsARecordedInputEndsTheRunBeforeEmptyingIt) {
  ScratchDir dir;
  dir.write("input.bin", "keep");
  ASSERT_EQ(::link(dir.path_of("input.bin").c_str(), dir.path_of("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink("input.bin", dir.path_of("soft.bin").c_str()), 0);
  RunFiles files;
  std::FILE* input = files.open_input(dir.path_of("input.bin"), "rb");
  ASSERT_NE(input, nullptr);
  // The hard and the symbolic link lead to the same file under other names, so comparing path
  // texts would miss them.
  for (const char* name : {"input.bin", "hard.bin", "soft.bin"}) {
    const std::string path = dir.path_of(name);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(files.open_output("PACKET-DATA-AGENT", path, "wb"), RunFailure);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "!!error in module PACKET-DATA-AGENT: file " + path +
                  " is an input of this run and cannot be written\n");
  }
  // Opening with "wb" would have emptied the file, so the kept text shows that the refusal came
  // first.
  EXPECT_EQ(dir.read("input.bin"), "keep");
  std::fclose(input);
}

TEST(RunFilesTest, InputsOfAnotherRunAndOtherOutputsOpen) {
  ScratchDir dir;
  dir.write("input.bin", "keep");
  {
    RunFiles files;
    std::FILE* input = files.open_input(dir.path_of("input.bin"), "rb", kLargeStreamBufferBytes);
    ASSERT_NE(input, nullptr);
    std::fclose(input);
    std::FILE* other = files.open_output("MAIN", dir.path_of("other.txt"), "w");
    ASSERT_NE(other, nullptr);
    std::fclose(other);
  }
  // A fresh object knows nothing of the earlier input, so the open succeeds and "w" empties the
  // file.
  RunFiles next_run;
  std::FILE* again = next_run.open_output("MAIN", dir.path_of("input.bin"), "w");
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(dir.read("input.bin"), "");
}

TEST(RunFilesTest, MissingFilesAndDirectoriesAreNoInputs) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.path_of("folder").c_str(), 0755), 0);
  RunFiles files;
  EXPECT_EQ(files.open_input(dir.path_of("missing.bin"), "rb"), nullptr);
  // On Linux fopen can open a directory for reading, so its success alone would not give null
  // here.
  EXPECT_EQ(files.open_input(dir.path_of("folder"), "rb"), nullptr);
  EXPECT_EQ(files.open_output("MAIN", dir.path_of("folder"), "w"), nullptr);
  EXPECT_EQ(files.open_output("MAIN", dir.path_of("nowhere/log.txt"), "w"), nullptr);
}

}  // namespace
}  // namespace quillon
