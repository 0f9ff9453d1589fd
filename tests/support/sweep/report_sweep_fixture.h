// SPDX-License-Identifier: GPL-3.0-or-later
// A small sweep for the tests of the report: 40 packets of 48 bytes, one
// every 25 ms, over two recorded patterns at two bitrates (four conditions)
// and three start positions each, run by the real simulator through a
// wrapper that fails the runs of b.bin at start 13 with an error line, as a
// broken run would. The test program defines SWEEP_BINARY and QUILLON_BINARY.
#ifndef QUILLON_TESTS_SUPPORT_SWEEP_REPORT_SWEEP_FIXTURE_H_
#define QUILLON_TESTS_SUPPORT_SWEEP_REPORT_SWEEP_FIXTURE_H_

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.h"

namespace quillon::sweep {

class ReportSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("params.txt", quillon::testing::ParameterFile().text());
    std::vector<quillon::testing::RecordSpec> packets(40, {48, 0, ""});
    for (std::size_t i = 0; i < packets.size(); ++i) packets[i].timestamp_ms = static_cast<std::int32_t>(25 * i);
    dir_.write("input.rtp", quillon::testing::rtp_stream(packets));
    for (const auto& [name, every] : {std::pair<const char*, int>{"a.bin", 97}, {"b.bin", 23}}) {
      std::string pattern(4000, '\0');
      for (std::size_t i = 5; i < pattern.size(); i += static_cast<std::size_t>(every)) pattern[i] = '\x10';
      dir_.write(name, pattern);
    }
    dir_.write("starts.txt", "0 13 40\n");
    dir_.write("wrapped-quillon", "#!/bin/sh\ncase \"$3:$9\" in\n*b.bin:13) echo '!!error in module LOSS-GENERATOR: "
                                  "broken on purpose' >&2; exit 255 ;;\nesac\nexec " QUILLON_BINARY " \"$@\"\n");
    std::filesystem::permissions(dir_.path_of("wrapped-quillon"), std::filesystem::perms::owner_all);
  }

  // The sweep of four conditions in DIR/s; its status (3: two runs failed).
  int run_sweep() {
    const auto result = quillon::testing::run_program(
        dir_, {SWEEP_BINARY, "run", "params.txt", "--quillon", dir_.path_of("wrapped-quillon"), "--set",
               "bitrate_kbps=64,128", "--pattern", "a.bin", "b.bin", "--start-list", "starts.txt", "--out", "s",
               "--quiet"});
    EXPECT_TRUE(result.err.find("report: " + dir_.path_of("s/report.html")) != std::string::npos) << result.err;
    return result.exit_status;
  }

 public:
  static std::size_t count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re),
                                                  std::sregex_iterator()));
  }

  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

 protected:
  quillon::testing::ScratchDir dir_;
};

}  // namespace quillon::sweep

#endif  // QUILLON_TESTS_SUPPORT_SWEEP_REPORT_SWEEP_FIXTURE_H_
