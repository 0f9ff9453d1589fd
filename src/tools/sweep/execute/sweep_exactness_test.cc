// SPDX-License-Identifier: GPL-3.0-or-later
// The real simulator under the sweep: each run of a sweep gives the same
// statistics file, output stream, console report and data.txt values as
// running quillon by hand with that -p.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "tools/sweep/files/csv.h"

namespace quillon::sweep {
namespace {

using quillon::testing::RunResult;
using quillon::testing::ScratchDir;

void put_le32(std::string* bytes, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// 40 packets of 30 to 69 bytes, one every 20 ms.
std::string input_stream() {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    const int size = 30 + (i * 7) % 40;
    put_le32(&bytes, size);
    put_le32(&bytes, 20 * i);
    for (int b = 0; b < size; ++b) bytes.push_back(static_cast<char>(i + b));
  }
  return bytes;
}

// 3000 bytes, about one in 60 of them with bit errors, from a fixed LCG.
std::string error_pattern() {
  std::string bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>((state >> 16) % 60 == 0 ? (state >> 8) & 0xFF : 0));
  }
  return bytes;
}

void write_fixture(const ScratchDir& dir) {
  dir.write("params.txt", quillon::testing::ParameterFile().text());
  dir.write("pattern.bin", error_pattern());
  dir.write("input.rtp", input_stream());
}

TEST(SweepExactnessTest, EachRunMatchesARunByHand) {
  ScratchDir work;
  write_fixture(work);
  const RunResult sweep = quillon::testing::run_program(
      work, {SWEEP_BINARY, "run", "params.txt", "--starts", "3", "--jobs", "3", "--out", "sweep",
             "--quillon", QUILLON_BINARY, "--append-data-txt", "--quiet", "--keep", "all"});
  ASSERT_EQ(sweep.exit_status, 0) << sweep.err;

  std::string data_txt;
  const auto plan = quillon::testing::text_lines(quillon::testing::read_path(work.path_of("sweep/plan.csv")).value_or(""));
  ASSERT_EQ(plan.size(), 4u);
  for (std::size_t i = 1; i < plan.size(); ++i) {
    std::vector<std::string> fields;
    ASSERT_TRUE(parse_csv_line(plan[i], &fields));
    const std::string start = fields[4];
    const std::string run_directory = work.path_of("sweep/") + fields[6];
    SCOPED_TRACE("start " + start);

    ScratchDir by_hand;
    write_fixture(by_hand);
    const RunResult single =
        quillon::testing::run_program(by_hand, {QUILLON_BINARY, "params.txt", "-p", start});
    ASSERT_EQ(single.exit_status, 0) << single.err;
    for (const char* file : {"statistics.txt", "output.rtp", "data.txt"}) {
      EXPECT_EQ(quillon::testing::read_path(run_directory + "/" + file).value_or(""), by_hand.read(file).value_or("")) << file;
    }
    EXPECT_EQ(quillon::testing::read_path(run_directory + "/sweep-stdout.txt").value_or(""), single.out);
    EXPECT_FALSE(by_hand.read("statistics.txt").value_or("").empty());
    data_txt += by_hand.read("data.txt").value_or("");
  }
  // --append-data-txt left data.txt as the three runs in a row would have.
  EXPECT_EQ(work.read("data.txt").value_or(""), data_txt);
}

// In process, a sweep that keeps the results only has its runs write their
// log report nowhere and their output stream to memory: the figures measured
// on the streams, and every file kept, are those of the runs that keep all.
TEST(SweepExactnessTest, RunsThatKeepTheResultsOnlyMeasureTheStreamsAsRunsThatKeepAll) {
  ScratchDir work;
  write_fixture(work);
  for (const char* keep : {"all", "results"}) {
    const RunResult sweep = quillon::testing::run_program(
        work, {SWEEP_BINARY, "run", "params.txt", "--starts", "5", "--jobs", "2", "--out", keep,
               "--quiet", "--keep", keep});
    ASSERT_EQ(sweep.exit_status, 0) << sweep.err;
  }
  const auto kept_all = quillon::testing::read_path(work.path_of("all/runs.csv")).value_or("");
  EXPECT_NE(kept_all.find("mean_delay_ms"), std::string::npos) << kept_all;
  EXPECT_EQ(quillon::testing::read_path(work.path_of("results/runs.csv")).value_or(""), kept_all);
  for (const char* run : {"0001", "0002", "0003", "0004", "0005"}) {
    SCOPED_TRACE(run);
    const std::string all = work.path_of("all/runs/") + run + "/";
    const std::string results = work.path_of("results/runs/") + run + "/";
    EXPECT_FALSE(quillon::testing::read_path(all + "output.rtp").value_or("").empty());
    EXPECT_TRUE(quillon::testing::read_path(all + "log.txt").has_value());
    EXPECT_FALSE(quillon::testing::read_path(results + "output.rtp").has_value());
    EXPECT_FALSE(quillon::testing::read_path(results + "log.txt").has_value());
    for (const char* file : {"sweep-status", "statistics.txt", "data.txt", "sweep-stdout.txt"}) {
      EXPECT_EQ(quillon::testing::read_path(results + file), quillon::testing::read_path(all + file)) << file;
    }
  }
}

}  // namespace
}  // namespace quillon::sweep
