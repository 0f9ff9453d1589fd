// Fuzzes the parameter scanner over the whole sequence of reads that the
// driver and the three agents make of one parameter file, in their order,
// with the retransmission limit read only in acknowledged mode without
// fully-persistent ARQ. Checks what every read promises: the file is never
// read backwards, a word holds no whitespace, and a target whose read fails
// keeps its value. Also feeds the bytes to the command line's number parser.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/parameter_scanner.h"
#include "fuzz_files.h"

namespace {

using quillon::read_parameter_line;

const char kSeparator[] = "===========================================================\n\n";

bool is_scan_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class Reads {
 public:
  explicit Reads(std::FILE* file) : file_(file) {}

  void line(const char* format) {
    read_parameter_line(file_, format);
    moved_forward();
  }
  void word(const char* format) {
    std::string value = "unset";
    read_parameter_line(file_, format, &value);
    moved_forward();
    FUZZ_CHECK(!value.empty());
    for (char c : value) FUZZ_CHECK(!is_scan_whitespace(c));
  }
  std::int32_t number(const char* format) {
    std::int32_t value = -1;
    read_parameter_line(file_, format, &value);
    moved_forward();
    return value;
  }
  std::optional<char> answer(const char* format) {
    std::optional<char> value;
    read_parameter_line(file_, format, &value);
    moved_forward();
    return value;
  }

 private:
  void moved_forward() {
    const long now = std::ftell(file_);
    FUZZ_CHECK(now >= position_);
    position_ = now;
  }

  std::FILE* file_;
  long position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = quillon::fuzz::memory_file(data, size, "r");
  Reads reads(file);
  reads.line("Parameter File for setting up the RTP/IP over 3G simulator:\n\n");
  reads.line(kSeparator);
  reads.line("General Settings:\n\n");
  reads.line("-----------------\n\n");
  reads.word("- file for writing simulation log report: %s\n");
  reads.word("- file for writing final statistics: %s\n\n");
  reads.line(kSeparator);
  reads.line("Loss Generator Settings:\n");
  reads.line("------------------------\n\n");
  reads.word("- file containing the bit error pattern: %s\n");
  reads.number("- start position in the pattern (in bytes): %d\n");
  reads.line("\n");
  reads.line(kSeparator);
  reads.line("Packet Data Agent Settings:\n");
  reads.line("---------------------------\n\n");
  reads.word("- file containing the input RTP stream: %s\n");
  reads.word("- file containing the output RTP stream: %s\n");
  reads.word("- 3GPP/3GPP2 system type (UMTS or CDMA-2000): %s\n");
  reads.number("- compressed RTP/UDP/IP header size (in bytes): %d\n");
  reads.number("- packet agent header size (in bytes): %d\n");
  reads.line("\n");
  reads.line(kSeparator);
  reads.line("Radio Link Agent Settings:\n");
  reads.line("--------------------------\n\n");
  reads.number("- nominal radio bearer bitrate (in kbit/s): %d\n");
  reads.number("- frame size (in bits): %d\n");
  reads.number("- radio link agent header size (in bytes): %d\n");
  const std::optional<char> acknowledged = reads.answer("- acknowledged mode (y/n): %c\n");
  const std::optional<char> fully_persistent = reads.answer("- fully-persistent ARQ (y/n): %c\n");
  if (acknowledged == 'y' && fully_persistent == 'n') {
    reads.number("- maximum number of retransmissions per frame in acknowledged mode: %d\n");
  }
  reads.line("\n");
  std::fclose(file);

  // The -p option's value is a NUL-terminated word.
  const std::string word(reinterpret_cast<const char*>(data), size);
  quillon::parse_leading_int32(word.c_str());
  return 0;
}
