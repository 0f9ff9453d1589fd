// SPDX-License-Identifier: GPL-3.0-or-later
// The guard that keeps a run from writing over one of its own inputs.
#include "common/run_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/diagnostics.h"
#include "common/summary_file.h"
#include "support/e2e.h"

namespace quillon {
namespace {

using testing::ScratchDir;

TEST(RunFilesTest, OutputThatIsARecordedInputIsNeitherOpenedNorEmptied) {
  ScratchDir dir;
  dir.write("input.bin", "keep");
  // The hard link shares the input's inode, and the symbolic link is followed by stat, so all
  // three names give the recorded device and inode. The link's target is relative to the directory
  // that holds the link.
  ASSERT_EQ(::link(dir.path_of("input.bin").c_str(), dir.path_of("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink("input.bin", dir.path_of("soft.bin").c_str()), 0);
  RunFiles files;
  std::FILE* input = files.open_input(dir.path_of("input.bin"), "rb");
  ASSERT_NE(input, nullptr);
  for (const char* name : {"input.bin", "hard.bin", "soft.bin"}) {
    // Mode "wb" empties a file as it opens it, so the comparison with the inputs must come before
    // the opening. The content check at the end would catch the reverse order.
    const OpenedOutput opened =
        files.open_output(RunOutput::kOutputStream, dir.path_of(name), "wb");
    EXPECT_TRUE(opened.is_input) << name;
    EXPECT_EQ(opened.file, nullptr) << name;
  }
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
    // Closed inside the block because the stream's buffer belongs to `files` and is freed with it.
    std::fclose(input);
    std::FILE* other = files.open_output(RunOutput::kLogReport, dir.path_of("other.txt"), "w").file;
    ASSERT_NE(other, nullptr);
    std::fclose(other);
  }
  // The records of inputs live in the RunFiles object, so a new one knows none of them: the former
  // input opens as an output, and "w" empties it.
  RunFiles next_run;
  std::FILE* again =
      next_run.open_output(RunOutput::kStatistics, dir.path_of("input.bin"), "w").file;
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(dir.read("input.bin"), "");
}

TEST(RunFilesTest, MissingFilesAndDirectoriesAreNoInputs) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir(dir.path_of("folder").c_str(), 0755), 0);
  RunFiles files;
  EXPECT_EQ(files.open_input(dir.path_of("missing.bin"), "rb"), nullptr);
  // fopen can open a directory for reading, so this null comes from the directory check in
  // open_input and not from fopen.
  EXPECT_EQ(files.open_input(dir.path_of("folder"), "rb"), nullptr);
  EXPECT_EQ(files.open_output(RunOutput::kLogReport, dir.path_of("folder"), "w").file, nullptr);
  EXPECT_EQ(files.open_output(RunOutput::kLogReport, dir.path_of("nowhere/log.txt"), "w").file,
            nullptr);
}

TEST(RunFilesTest, RegularInputsAreMeasuredAndReadWithoutMovingTheStream) {
  ScratchDir dir;
  // The explicit length keeps the zero byte. With "\r\n" at the end, any text conversion or stop
  // at a zero byte would change the 6 bytes.
  dir.write("params.txt", std::string("abc\0\r\n", 6));
  ASSERT_EQ(::mkfifo(dir.path_of("pipe").c_str(), 0600), 0);
  RunFiles files;
  std::FILE* input = files.open_input(dir.path_of("params.txt"), "r");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(files.input_size(input).status, InputSize::Status::kKnown);
  EXPECT_EQ(files.input_size(input).bytes, 6);
  std::string text;
  // A limit equal to the size is enough. Seven bytes are asked for, six arrive, and the short read
  // marks the end.
  ASSERT_TRUE(files.read_small_input(input, 6, &text));
  EXPECT_EQ(text, std::string("abc\0\r\n", 6));
  EXPECT_FALSE(files.read_small_input(input, 5, &text));  // too large: the stream is read instead
  // The first byte is still to come: neither measuring nor reading ahead has moved the stream.
  EXPECT_EQ(std::getc(input), 'a');
  std::fclose(input);
  // A stream that is no regular file has no size to take and is not read ahead
  // (opened for reading and writing, a FIFO waits for no other end).
  std::FILE* pipe = files.open_input(dir.path_of("pipe"), "r+");
  ASSERT_NE(pipe, nullptr);
  // Refused on its recorded size of -1 before any read, which on an empty FIFO would block.
  EXPECT_FALSE(files.read_small_input(pipe, 64, &text));
  // With no recorded size the stream is measured by seeking, which a FIFO does not support.
  EXPECT_EQ(files.input_size(pipe).status, InputSize::Status::kNotSeekable);
  std::fclose(pipe);
}

TEST(RunFilesTest, SummaryFileWritesEveryAppendAtOnceAndReportsEachFailure) {
  ScratchDir dir;
  dir.write("data.txt", "1\t");
  ::testing::internal::CaptureStderr();
  dir.run_inside([&] {
    SummaryFile summary;
    summary.append("LOSS-GENERATOR", "2\t");
    // Read while `summary` still exists, so the value must have reached the file with the append
    // itself and not when the object is destroyed.
    EXPECT_EQ(dir.read("data.txt"), "1\t2\t");
    summary.append("PACKET-DATA-AGENT", "3\t");
    EXPECT_EQ(dir.read("data.txt"), "1\t2\t3\t");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dir.read("data.txt"), "1\t2\t3\t");

  // A summary file on a full device takes no value: each append says so, once.
  ScratchDir full;
  // Character device 1,7 is Linux's full device, where writes fail for lack of space. mknod can be
  // refused even to root, for instance in a container, so its result is checked too.
  if (::geteuid() != 0 ||
      ::mknod(full.path_of("data.txt").c_str(), S_IFCHR | 0600, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making a full device needs root";
  }
  ::testing::internal::CaptureStderr();
  full.run_inside([&] {
    SummaryFile summary;
    summary.append("LOSS-GENERATOR", "2\t");
    summary.append("PACKET-DATA-AGENT", "3\t");
  });
  // The first failure does not silence the second append, and the exact comparison rules out a
  // further message when the object is destroyed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "!!error in module LOSS-GENERATOR: couldn't write to file data.txt\n"
            "!!error in module PACKET-DATA-AGENT: couldn't write to file data.txt\n");
}

}  // namespace
}  // namespace quillon
