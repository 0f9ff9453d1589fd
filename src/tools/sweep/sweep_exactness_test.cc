// The real simulator under the sweep: each run of a sweep gives the same
// statistics file, output stream, console report and data.txt values as
// running quillon by hand with that -p.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tools/sweep/csv.h"
#include "tools/sweep/test_harness.h"

namespace quillon::sweep {
namespace {

using testing::ProcessResult;
using testing::read_file_or_empty;
using testing::read_lines;
using testing::TempDir;
using testing::write_file;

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

void write_fixture(const TempDir& dir) {
  write_file(dir / "params.txt", testing::kParameterFile);
  write_file(dir / "pattern.bin", error_pattern());
  write_file(dir / "input.rtp", input_stream());
}

TEST(SweepExactnessTest, EachRunMatchesARunByHand) {
  TempDir work;
  write_fixture(work);
  const ProcessResult sweep = testing::run_program(
      {SWEEP_BINARY, "run", "params.txt", "--starts", "3", "--jobs", "3", "--out", "sweep", "--quillon",
       QUILLON_BINARY, "--append-data-txt", "--quiet", "--gnuplot", work / "no-gnuplot", "--keep", "all"},
      work.path());
  ASSERT_EQ(sweep.exit_code, 0) << sweep.err;

  std::string data_txt;
  const auto plan = read_lines(work / "sweep/plan.csv");
  ASSERT_EQ(plan.size(), 4u);
  for (std::size_t i = 1; i < plan.size(); ++i) {
    std::vector<std::string> fields;
    ASSERT_TRUE(parse_csv_line(plan[i], &fields));
    const std::string start = fields[4];
    const std::string run_directory = work / "sweep/" + fields[6];
    SCOPED_TRACE("start " + start);

    TempDir by_hand;
    write_fixture(by_hand);
    const ProcessResult single =
        testing::run_program({QUILLON_BINARY, "params.txt", "-p", start}, by_hand.path());
    ASSERT_EQ(single.exit_code, 0) << single.err;
    for (const char* file : {"statistics.txt", "output.rtp", "data.txt"}) {
      EXPECT_EQ(read_file_or_empty(run_directory + "/" + file), read_file_or_empty(by_hand / file)) << file;
    }
    EXPECT_EQ(read_file_or_empty(run_directory + "/sweep-stdout.txt"), single.out);
    EXPECT_FALSE(read_file_or_empty(by_hand / "statistics.txt").empty());
    data_txt += read_file_or_empty(by_hand / "data.txt");
  }
  // --append-data-txt left data.txt as the three runs in a row would have.
  EXPECT_EQ(read_file_or_empty(work / "data.txt"), data_txt);
}

}  // namespace
}  // namespace quillon::sweep
