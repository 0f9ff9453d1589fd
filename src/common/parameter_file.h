// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter file: every line it holds, in order, the settings of a run
// read from it, and its canonical text.
//
// The file is a fixed sequence of lines recognised by their place, each read
// by one format (the line's own text, with at most one conversion) under the
// scanning rules of parameter_scanner.h. parameter_file_lines() is the one
// table of those lines; the run, the tools and the tests all read and write
// the file through it. A line that does not scan leaves its field at the
// value it has on construction below; nothing here reports such a line, the
// run's checks of the values do.
//
// Keys name the lines that carry a value (for tools that vary settings):
//   log, statistics                        general settings
//   pattern, start_byte                    loss generator
//   input, output, system, compressed_header_bytes, agent_header_bytes
//                                          packet data agent
//   bitrate_kbps, frame_size_bits, link_header_bytes, acknowledged,
//   fully_persistent, max_retransmissions  radio link agent
#ifndef QUILLON_COMMON_PARAMETER_FILE_H_
#define QUILLON_COMMON_PARAMETER_FILE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct GeneralSettings {
  std::string log_report_path;  // empty when its line does not scan
  std::string statistics_path;

  bool operator==(const GeneralSettings&) const = default;
};

struct LossGeneratorSettings {
  std::string pattern_path;
  // Kept in 64 bits so that a value beyond the 32 bits of a start position is
  // refused as such instead of being taken as another position.
  std::int64_t start_position_bytes = -1;

  bool operator==(const LossGeneratorSettings&) const = default;
};

struct PacketDataAgentSettings {
  std::string input_path;
  std::string output_path;
  std::string system_type;  // "UMTS" or "CDMA-2000" when valid
  std::int32_t compressed_header_bytes = 0;
  std::int32_t agent_header_bytes = 0;

  bool operator==(const PacketDataAgentSettings&) const = default;
};

struct RadioLinkAgentSettings {
  std::int32_t bitrate_kbps = 0;
  std::int32_t frame_size_bits = 0;
  std::int32_t header_bytes = 0;
  std::optional<char> acknowledged_answer;      // 'y' or 'n' when valid; empty: none taken
  std::optional<char> fully_persistent_answer;  // looked at in acknowledged mode only
  std::int32_t max_retransmissions = 0;         // read only when reads_max_retransmissions()

  // True when the run reads the maximum-retransmissions line: acknowledged
  // mode without fully-persistent ARQ.
  bool reads_max_retransmissions() const {
    return acknowledged_answer == 'y' && fully_persistent_answer == 'n';
  }

  bool operator==(const RadioLinkAgentSettings&) const = default;
};

// Every setting of a run, one struct per section of the file.
struct RunParameters {
  GeneralSettings general;
  LossGeneratorSettings loss_generator;
  PacketDataAgentSettings packet_data_agent;
  RadioLinkAgentSettings radio_link_agent;

  bool operator==(const RunParameters&) const = default;
};

enum class ParameterKind { kNone, kWord, kInteger, kCharacter };  // "%s", "%d", "%c"
enum class ParameterSection { kGeneral, kLossGenerator, kPacketDataAgent, kRadioLinkAgent };
enum class ParameterRead {
  kAlways,
  kOnlyWithLimitedRetransmissions,  // acknowledged mode without fully-persistent ARQ
};

// The values a run accepts for a setting, which the module that reads the
// line checks (with its own message) right after reading it.
enum class ParameterLegal {
  kAny,                  // names: whether they open is the run's to find out
  kPositiveMultipleOf8,  // bitrate, frame size
  kAtLeastOne,           // header sizes, maximum retransmissions
  kSystemType,           // "UMTS" or "CDMA-2000"
  kYesOrNo,              // 'y' or 'n'
};

// Where a line's value lives in RunParameters; exactly one member is set for
// a line with a value, none for a line without.
struct ParameterField {
  std::string* word = nullptr;
  std::int32_t* integer = nullptr;
  std::int64_t* wide_integer = nullptr;
  std::optional<char>* character = nullptr;
};

struct ParameterLine {
  std::string_view format;  // the read's format, quoted exactly
  ParameterKind kind;
  ParameterSection section;  // framing lines count to the section they frame
  std::string_view key;      // empty for a line without a value
  ParameterRead read;
  ParameterField (*field)(RunParameters&);  // nullptr for a line without a value
  ParameterLegal legal = ParameterLegal::kAny;
};

// The 31 reads of the file, in the order a run makes them.
std::span<const ParameterLine> parameter_file_lines();
// The line of `key`, or nullptr for an unknown key.
const ParameterLine* find_parameter_line(std::string_view key);
// Every key, in the order of the file.
std::vector<std::string_view> parameter_keys();

// Makes every read of the table from the stream's read position on, as a run
// does; a conditional line is read only when the values before it ask for it.
// Reads no further than the table goes.
RunParameters read_run_parameters(std::FILE* file);
RunParameters read_run_parameters(std::string_view text);

// The canonical text: every line as its format spells it with the value put
// in place of the conversion, the maximum-retransmissions line included, the
// file ending with that line's line break. read_run_parameters(write(p)) == p
// for every p that read_run_parameters gives whose words are non-empty and
// whose answers are characters other than whitespace.
std::string write_run_parameters(const RunParameters& parameters);
// The same layout with the value text of each line given by `value_text`,
// used as it stands (tests write values that do not scan); a line whose
// value_text is nothing is left out.
std::string write_parameter_text(
    const std::function<std::optional<std::string>(const ParameterLine&)>& value_text);

// The value of `key` as the canonical text writes it; nothing for an unknown key.
std::optional<std::string> parameter_value_text(const RunParameters& parameters,
                                                std::string_view key);
// An empty string when `value` is a value that the line of `key` reads whole
// (a word without whitespace, a decimal integer with an optional sign, one
// character other than whitespace); otherwise a message saying what is wrong.
std::string check_parameter_value(std::string_view key, std::string_view value);
// Empty when a run of these settings would accept the value of `key`, or
// never look at it (the persistency answer outside acknowledged mode, the
// maximum retransmissions unless that line is read); otherwise what the run
// would refuse, as "the value -5 is not a positive multiple of 8".
std::string check_legal_value(const RunParameters& parameters, std::string_view key);
// Sets the field of `key` to `value`, read as its line would read it.
// Returns an empty string, or check_parameter_value's message (nothing changed).
std::string set_parameter(RunParameters* parameters, std::string_view key, std::string_view value);
// Replaces the value of `key` in a parameter file's text, leaving every other
// byte as it is. The maximum-retransmissions line is found in any mode; when
// the text lacks it and ends after the fully-persistent line, it is added
// there. Returns an empty string, or a message (text unchanged) when the value
// is refused or the key's line does not scan in this text.
std::string set_parameter_in_text(std::string* text, std::string_view key, std::string_view value);

}  // namespace quillon

#endif  // QUILLON_COMMON_PARAMETER_FILE_H_
