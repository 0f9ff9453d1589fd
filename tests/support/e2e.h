// End-to-end harness: runs the real quillon binary in a fresh temporary
// directory on fixture files that the test writes, and captures its exit
// status, standard output, standard error and every file it leaves.
//
//   ScratchDir dir;
//   dir.write("params.txt", ParameterFile().text());
//   dir.write("pattern.bin", std::string(100, '\0'));
//   dir.write("input.rtp", rtp_stream({{40, 0}, {40, 20}}));
//   RunResult run = run_quillon(dir, {"params.txt"});
//   EXPECT_EQ(run.exit_status, 0);
#ifndef QUILLON_TESTS_SUPPORT_E2E_H_
#define QUILLON_TESTS_SUPPORT_E2E_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_file.h"

namespace quillon::testing {

// A fresh empty directory, removed with everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string path_of(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  // The file's bytes, or nothing when it does not exist.
  std::optional<std::string> read(const std::string& name) const;
  // Every regular file directly in the directory, by name.
  std::map<std::string, std::string> files() const;

 private:
  std::string path_;
};

struct RunResult {
  int exit_status = -1;  // 0..255 as the shell sees it: -1 from quillon reads 255
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs quillon (the binary under test) with `args` in `dir`.
RunResult run_quillon(const ScratchDir& dir, const std::vector<std::string>& args);
// Runs any program with `args` (argv[0] included) in `dir`.
RunResult run_program(const ScratchDir& dir, const std::vector<std::string>& argv);

// The settings of a parameter file, as the text written in each value place.
struct ParameterFile {
  std::string log_report = "log.txt";
  std::string statistics = "statistics.txt";
  std::string pattern = "pattern.bin";
  std::string start_position = "0";
  std::string input = "input.rtp";
  std::string output = "output.rtp";
  std::string system_type = "UMTS";
  std::string compressed_header = "3";
  std::string agent_header = "1";
  std::string bitrate = "64";
  std::string frame_size = "640";
  std::string link_header = "2";
  std::string acknowledged = "n";
  std::string fully_persistent = "n";
  std::optional<std::string> max_retransmissions = "3";  // nothing: line left out

  // The whole file, laid out as the formats spell it.
  std::string text() const;
  // The settings that a run reads from text().
  RunParameters read() const;
};

struct RecordSpec {
  std::int32_t size;
  std::int32_t timestamp_ms;
  std::string packet;  // empty: `size` deterministic bytes derived from the index
};

// One record: 4-byte LE size, 4-byte LE timestamp, packet bytes.
std::string rtp_record(std::int32_t size, std::int32_t timestamp, const std::string& packet);
// Records in order; packets left empty get `size` bytes (i * 7 + j) & 0xFF.
std::string rtp_stream(const std::vector<RecordSpec>& records);

// The standard log report lines of the driver for the given file names.
std::string driver_log_lines(const std::string& parameter_path = "params.txt",
                             const std::string& log_report = "log.txt",
                             const std::string& statistics = "statistics.txt");

// The six lines of the usage text.
extern const char kUsage[];

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_E2E_H_
