// SPDX-License-Identifier: GPL-3.0-or-later
// The example runs of scripts/run-example leave exactly the bytes they left
// before the code was reshaped: SHA-256 digests recorded once, from the
// program as it was, of every file each run leaves and of its console report.
// The example files are copied into the scratch folder and named relatively,
// since the log report quotes the names: the digests hold for any checkout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct ExampleRun {
  const char* mode;
  std::string digests;  // sha256sum's lines for the four files and the console report
};

TEST(ExampleRunsTest, OutputsKeepTheirRecordedDigests) {
  const ExampleRun runs[] = {
      {"acknowledged",
       "60f0b0abc78cde2b0e940eb564729ff40812dd4021ee06553a08b0b859b36086  data.txt\n"
       "60cc71bb0eb94b91643c65a0f7c4837b3f411d8c82618b06bddf0f6df4c469e4  log.txt\n"
       "1134afff15dec3f48b652609e5fc2cb8b37840d4ff6984c4af37b81031af5fa5  output.rtp\n"
       "1936ba41e0813b40e3fdaffa9db6bb590711bc46f97c586a87ac13fd875de10e  statistics.txt\n"
       "7866817c726204708a32ec6208c525e454d2a11dae552ee6fbfe809aa23126a1  stdout.txt\n"},
      {"unacknowledged",
       "5c8c1117467d37c53ee42e58364a635307b869e333075742f2042195b40b1ba3  data.txt\n"
       "f7f2c3c915eaa0d54b24ec9af51b2c980cf189f81f48ad7dbe4857877c2934ca  log.txt\n"
       "9a15f3d8c3cc1034a7603764668e8e85e3b2449a950e64aa0ca65be26445e1be  output.rtp\n"
       "4a63ee1344d0e58cddf0a6f0ca6f847ef409f47c330bb1f646a99e06827c09c1  statistics.txt\n"
       "5a2e464113c3ab62706e522e797b1e9c3676720ec8efca60213219deb158c875  stdout.txt\n"},
  };
  const std::string examples = QUILLON_EXAMPLES_DIR;
  for (const ExampleRun& run : runs) {
    SCOPED_TRACE(run.mode);
    ScratchDir dir;
    const std::string parameters = std::string("umts-") + run.mode + ".txt";
    ASSERT_EQ(::mkdir(dir.path_of("examples").c_str(), 0755), 0);
    for (const std::string& name : {parameters, std::string("pattern.bin"), std::string("input.rtp")}) {
      dir.write("examples/" + name, file_bytes(examples + "/" + name));
    }
    const RunResult result = run_quillon(dir, {"examples/" + parameters, "-e", "examples/pattern.bin",
                                               "-i", "examples/input.rtp"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    dir.write("stdout.txt", result.out);
    const RunResult digests = run_program(dir, {"/usr/bin/sha256sum", "data.txt", "log.txt",
                                                "output.rtp", "statistics.txt", "stdout.txt"});
    EXPECT_EQ(digests.out, run.digests);
  }
}

}  // namespace
}  // namespace quillon::testing
