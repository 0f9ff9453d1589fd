// SPDX-License-Identifier: GPL-3.0-or-later
// A run whose log report cannot fit on its disk ends before it touches a
// file; the least size it works out never exceeds what a real run writes.
#include "main/log_size_check.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/driver_fixtures.h"
#include "support/e2e.h"
#include "support/small_file_system.h"

namespace quillon::testing {
namespace {

// Every file directly in `directory`, by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& directory) {
  std::map<std::string, std::string> files;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return files;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    files[name] = read_path(directory + "/" + name).value_or("<not a file>");
  }
  ::closedir(listing);
  return files;
}

struct FitCase {
  const char* name;
  std::string input;
  bool log_exists;
  bool fits;
  int fit_status = 0;  // the status of a run that fits
};

TEST(LogSizeCheckEndToEndTest, ARunThatCannotFitEndsBeforeAnyFileIsTouched) {
  const FitCase cases[] = {
      {"a record stamped 2,000,000,000 ms", rtp_stream({{40, 0, ""}, {40, 2000000000, ""}}), false, false},
      {"over an existing log report", rtp_stream({{40, 0, ""}, {40, 2000000000, ""}}), true, false},
      {"a far record followed by a broken one", rtp_stream({{40, 268435456, ""}}) + rtp_record(-5, 0, ""), false,
       false},
      // The far record cannot be read whole: the run fails at once, writing little.
      {"a far record cut short", rtp_stream({{40, 0, ""}}) + rtp_record(40, 2000000000, "").substr(0, 20), false,
       true, 255},
      {"an ordinary run", small_input_stream(), true, true},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    SmallFileSystem disk(dir, "disk", 256 << 10);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    write_path(disk.path_of("params.txt"), ParameterFile().text());
    write_path(disk.path_of("pattern.bin"), std::string(40, '\0'));
    write_path(disk.path_of("input.rtp"), c.input);
    write_path(disk.path_of("data.txt"), "7\t1.000000e-001\t40\t");
    if (c.log_exists) write_path(disk.path_of("log.txt"), std::string(8192, 'l'));
    const auto before = files_in(disk.path());
    const long long free_bytes = disk.free_bytes() + (c.log_exists ? 8192 : 0);
    const RunResult run = RunningProgram(disk.path(), {program_path("quillon"), "params.txt"}).wait();
    if (c.fits) {
      EXPECT_EQ(run.err.find("needs at least"), std::string::npos) << run.err;
      EXPECT_EQ(run.exit_status, c.fit_status) << run.err;
      continue;
    }
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(run.err, figures,
                                 std::regex("!!error in module MAIN: the log report log.txt needs at least "
                                            "([0-9]+) bytes, more than the ([0-9]+) bytes free where it is "
                                            "written\n")))
        << run.err;
    EXPECT_GT(std::stoll(figures[1]), free_bytes);
    EXPECT_EQ(std::stoll(figures[2]), free_bytes);
    EXPECT_EQ(files_in(disk.path()), before);
  }
}

// The least size against the log of real runs, in every mode, over a
// pattern that hits some frames and a stream with gaps to wait through.
TEST(LeastLogReportBytesTest, NeverMoreThanARealRunWrites) {
  struct ModeCase {
    const char* name;
    const char* acknowledged;
    const char* fully_persistent;
    const char* system_type;
    bool bound_expected;  // fully-persistent ARQ may leave no bound at all
  };
  const ModeCase cases[] = {
      {"unacknowledged", "n", "n", "UMTS", true},
      {"unacknowledged CDMA-2000", "n", "n", "CDMA-2000", true},
      {"acknowledged, limited", "y", "n", "UMTS", true},
      {"acknowledged, fully persistent", "y", "y", "UMTS", false},
  };
  std::string pattern(400, '\0');
  pattern[50] = pattern[250] = '\x10';  // two of the five frame places hit
  const std::string input = rtp_stream({{300, 0, ""}, {40, 3000, ""}, {1000, 3010, ""}, {60, 9000, ""}, {40, 4000, ""}});
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    parameters.acknowledged = c.acknowledged;
    parameters.fully_persistent = c.fully_persistent;
    parameters.system_type = c.system_type;
    write_run_files(dir, parameters, pattern, input);
    const RunResult run = run_quillon(dir, {"params.txt"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto log_bytes = static_cast<std::int64_t>(dir.read("log.txt").value_or("").size());
    const RunParameters read = parameters.read();
    const std::optional<StreamPrefix> prefix = scan_stream_prefix(dir.path_of("input.rtp"), read.packet_data_agent);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_EQ(prefix->latest_due_ms, 9000);
    EXPECT_EQ(prefix->sdus_before, 3);
    const std::int64_t least = least_log_report_bytes(read.radio_link_agent, *prefix, 400);
    EXPECT_LE(least, log_bytes);
    if (c.bound_expected) {
      EXPECT_GT(least, log_bytes / 4);
    }
  }
}

TEST(LeastLogReportBytesTest, NoBoundFromSettingsTheAgentsRefuseOrAStreamThatIsNotThere) {
  StreamPrefix far;
  far.latest_due_ms = 2000000000;
  RadioLinkAgentSettings link = ParameterFile().read().radio_link_agent;
  EXPECT_GT(least_log_report_bytes(link, far, 40), std::int64_t{13} * 1000 * 1000 * 1000);
  for (const auto& edit : std::vector<void (*)(RadioLinkAgentSettings&)>{
           [](RadioLinkAgentSettings& l) { l.bitrate_kbps = 0; },
           [](RadioLinkAgentSettings& l) { l.frame_size_bits = 8; },  // a 0 ms interval
           [](RadioLinkAgentSettings& l) { l.header_bytes = 80; },    // no room for data
           [](RadioLinkAgentSettings& l) { l.acknowledged_answer.reset(); },
       }) {
    RadioLinkAgentSettings broken = link;
    edit(broken);
    EXPECT_EQ(least_log_report_bytes(broken, far, 40), 0);
  }
  EXPECT_FALSE(scan_stream_prefix("no-such-stream.rtp", ParameterFile().read().packet_data_agent).has_value());
}

}  // namespace
}  // namespace quillon::testing
