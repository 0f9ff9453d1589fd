// The example runs of scripts/run-example leave exactly the bytes they left
// before the code was reshaped: SHA-256 digests recorded once, from the
// program as it was, of every file each run leaves and of its console report.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

struct ExampleRun {
  const char* mode;
  std::string digests;  // sha256sum's lines for the four files and the console report
};

TEST(ExampleRunsTest, OutputsKeepTheirRecordedDigests) {
  const ExampleRun runs[] = {
      {"acknowledged",
       "60f0b0abc78cde2b0e940eb564729ff40812dd4021ee06553a08b0b859b36086  data.txt\n"
       "9f865bcdbb7714738f713e99a025fdbfc873bb6d8f485c1c989ff30aa3e79cde  log.txt\n"
       "1134afff15dec3f48b652609e5fc2cb8b37840d4ff6984c4af37b81031af5fa5  output.rtp\n"
       "1936ba41e0813b40e3fdaffa9db6bb590711bc46f97c586a87ac13fd875de10e  statistics.txt\n"
       "7866817c726204708a32ec6208c525e454d2a11dae552ee6fbfe809aa23126a1  stdout.txt\n"},
      {"unacknowledged",
       "5c8c1117467d37c53ee42e58364a635307b869e333075742f2042195b40b1ba3  data.txt\n"
       "892944793518af6b731981e851dc2270085bbfb5fffaf96aa7f3624d29dfa732  log.txt\n"
       "9a15f3d8c3cc1034a7603764668e8e85e3b2449a950e64aa0ca65be26445e1be  output.rtp\n"
       "4a63ee1344d0e58cddf0a6f0ca6f847ef409f47c330bb1f646a99e06827c09c1  statistics.txt\n"
       "5a2e464113c3ab62706e522e797b1e9c3676720ec8efca60213219deb158c875  stdout.txt\n"},
  };
  const std::string examples = QUILLON_EXAMPLES_DIR;
  for (const ExampleRun& run : runs) {
    SCOPED_TRACE(run.mode);
    ScratchDir dir;
    const RunResult result =
        run_quillon(dir, {examples + "/umts-" + run.mode + ".txt", "-e", examples + "/pattern.bin",
                          "-i", examples + "/input.rtp"});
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
