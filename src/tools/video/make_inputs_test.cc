// SPDX-License-Identifier: GPL-3.0-or-later
// examples/make-inputs on a copy of itself, with stand-ins for the companion
// programs and for ffmpeg: the committed example clip is the reference and
// stays as it is when this x264 encodes it to other bytes, unless --force.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/e2e.h"

namespace quillon::video::testing {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

// Runs the script in a scratch tree that SetUp builds anew for each test, with a reference clip,
// its checksum file and shell stubs already in place. The text given to make_inputs goes into
// clip.txt, and the ffmpeg stub copies it to the output file the script names, so a test decides
// what the encoder produces. Expected checksums come from digest, which runs sha256sum in the same
// tree. The runs within a test share that tree, so each starts from what the one before it left.
class MakeInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"examples", "bin", "fake"}) std::filesystem::create_directory(dir_.path_of(folder));
    dir_.write("examples/make-inputs", *quillon::testing::read_path(QUILLON_SOURCE_DIR "/examples/make-inputs"));
    // These 14 bytes are the size the refusal message is expected to report, so changing the text
    // means changing that number too.
    dir_.write("examples/video.264", "committed clip");
    // sha256 of "committed clip"
    dir_.write("examples/video.264.sha256", digest("committed clip") + "  video.264\n");
    const std::string nothing = "#!/bin/sh\nexit 0\n";
    dir_.write("bin/quillon-pattern", nothing);
    dir_.write("bin/quillon-stream", nothing);
    // ffmpeg writes the bytes of clip.txt to its last argument.
    dir_.write("fake/ffmpeg", "#!/bin/sh\nfor last; do :; done\n"
                              "case \"$last\" in encoder=*) echo 'Encoder libx264 [stand-in]'; exit 0;; esac\n"
                              "cat \"$(dirname \"$0\")/../clip.txt\" >\"$last\"\n");
    for (const char* program : {"examples/make-inputs", "bin/quillon-pattern", "bin/quillon-stream", "fake/ffmpeg"}) {
      ::chmod(dir_.path_of(program).c_str(), 0755);
    }
  }
  // The scratch file is removed again because the test counts the files left in the tree. Only the
  // text before the first newline is kept, so the result can be joined into expected lines.
  std::string digest(const std::string& text) {
    dir_.write("digest.txt", text);
    const RunResult run = quillon::testing::run_program(dir_, {"/bin/sh", "-c", "sha256sum digest.txt | cut -d' ' -f1"});
    std::remove(dir_.path_of("digest.txt").c_str());
    return run.out.substr(0, run.out.find('\n'));
  }
  RunResult make_inputs(const std::string& clip, const std::string& options) {
    dir_.write("clip.txt", clip);
    // The options are pasted unquoted, so an empty string adds no argument at all. The fake folder
    // comes first on PATH, so its ffmpeg is found before an installed one.
    return quillon::testing::run_program(
        dir_, {"/bin/sh", "-c", "PATH=\"$PWD/fake:$PATH\" examples/make-inputs " + options + " bin"});
  }

  ScratchDir dir_;
};

TEST_F(MakeInputsTest, TheCommittedClipStaysUnlessForced) {
  const std::string committed_digest = *dir_.read("examples/video.264.sha256");
  const RunResult same = make_inputs("committed clip", "");
  EXPECT_EQ(same.exit_status, 0) << same.err;
  EXPECT_EQ(same.err, "");

  const RunResult other = make_inputs("another x264's clip", "");
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_EQ(*dir_.read("examples/video.264"), "committed clip");
  EXPECT_EQ(*dir_.read("examples/video.264.sha256"), committed_digest);
  EXPECT_NE(other.err.find("(sha256 " + digest("committed clip") + ", 14 bytes)"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("it makes sha256 " + digest("another x264's clip") + ", 19 bytes (Encoder libx264"),
            std::string::npos) << other.err;
  EXPECT_NE(other.err.find("examples/video.264 left as it is, the reference (--force replaces it)"),
            std::string::npos) << other.err;

  // The clip is the one just refused, so only --force can account for the different outcome.
  const RunResult forced = make_inputs("another x264's clip", "--force");
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_EQ(*dir_.read("examples/video.264"), "another x264's clip");
  EXPECT_EQ(*dir_.read("examples/video.264.sha256"), digest("another x264's clip") + "  video.264\n");
  // No temporary file is left behind.
  EXPECT_EQ(dir_.files().size(), 1u);  // clip.txt
  // The three entries are the script, the clip and its checksum file; a leftover would make four.
  std::size_t in_examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path_of("examples"))) {
    (void)entry;
    ++in_examples;
  }
  EXPECT_EQ(in_examples, 3u);
}

}  // namespace
}  // namespace quillon::video::testing
