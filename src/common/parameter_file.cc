// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/parameter_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

#include "common/parameter_scanner.h"

namespace quillon {

namespace {

using Kind = ParameterKind;
using Section = ParameterSection;
using Read = ParameterRead;

// The title and the separator are formats without a conversion. They are matched against the file
// like the lines of the settings, so they take their place in the table and store nothing.
constexpr std::string_view kTitle =
    "Parameter File for setting up the RTP/IP over 3G simulator:\n\n";
constexpr std::string_view kSeparator =
    "===========================================================\n\n";

// The section of each settings struct, and that struct in a run's settings.
constexpr Section section_of(const GeneralSettings*) { return Section::kGeneral; }
constexpr Section section_of(const LossGeneratorSettings*) { return Section::kLossGenerator; }
constexpr Section section_of(const PacketDataAgentSettings*) { return Section::kPacketDataAgent; }
constexpr Section section_of(const RadioLinkAgentSettings*) { return Section::kRadioLinkAgent; }
// The pointer argument is not looked at: its type alone picks the overload, which is why setting()
// can pass a null one. A new settings struct needs an overload of both section_of and settings_in.
GeneralSettings& settings_in(RunParameters& p, const GeneralSettings*) { return p.general; }
LossGeneratorSettings& settings_in(RunParameters& p, const LossGeneratorSettings*) {
  return p.loss_generator;
}
PacketDataAgentSettings& settings_in(RunParameters& p, const PacketDataAgentSettings*) {
  return p.packet_data_agent;
}
RadioLinkAgentSettings& settings_in(RunParameters& p, const RadioLinkAgentSettings*) {
  return p.radio_link_agent;
}

// A field's type says how its line's conversion reads it.
ParameterField field_at(std::string* value) { return {value, nullptr, nullptr, nullptr}; }
// Each overload fills the one position of ParameterField that has its pointer type, in the order
// word, integer, wide_integer, character. This keeps exactly one member set for a line with a
// value, which read_line and field_text rely on.
ParameterField field_at(std::int32_t* value) { return {nullptr, value, nullptr, nullptr}; }
ParameterField field_at(std::int64_t* value) { return {nullptr, nullptr, value, nullptr}; }
ParameterField field_at(std::optional<char>* value) { return {nullptr, nullptr, nullptr, value}; }

// Every type but a string or an optional character counts as an integer, so the 32-bit and the
// 64-bit fields share kInteger. Their width is told apart later, by the pointer that field_at
// fills.
template <typename T>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return Kind::kWord;
  if constexpr (std::is_same_v<T, std::optional<char>>) return Kind::kCharacter;
  return Kind::kInteger;
}

// Declared without a body and used inside decltype only. The two split a pointer to member into
// its struct and its value type: &RadioLinkAgentSettings::frame_size_bits gives
// RadioLinkAgentSettings and std::int32_t.
template <typename T, typename S>
constexpr S owner_of(T S::*);
template <typename T, typename S>
constexpr T type_of(T S::*);

// The line of one setting: its format, its key and the field it fills.
template <auto kMember>
constexpr ParameterLine setting(std::string_view format, std::string_view key,
                                ParameterLegal legal = ParameterLegal::kAny,
                                Read read = Read::kAlways) {
  using Settings = decltype(owner_of(kMember));
  using Value = decltype(type_of(kMember));
  constexpr const Settings* kSettingsType = nullptr;
  // Kind and section are derived from the member itself, so an entry of kSettings cannot name a
  // kind or a section that disagrees with the field it fills.
  return ParameterLine{format, kind_of<Value>(), section_of(kSettingsType), key, read,
                       [](RunParameters& p) {
                         // The lambda captures nothing, so it converts to the plain function
                         // pointer that ParameterLine holds. The pointers it hands out lead into
                         // the RunParameters passed in and are good only as long as that object
                         // lives.
                         return field_at(&(settings_in(p, kSettingsType).*kMember));
                       },
                       legal};
}

// The settings, in the order of the file.
// clang-format off
constexpr ParameterLine kSettings[] = {
    setting<&GeneralSettings::log_report_path>("- file for writing simulation log report: %s\n", "log"),
    setting<&GeneralSettings::statistics_path>("- file for writing final statistics: %s\n\n", "statistics"),
    setting<&LossGeneratorSettings::pattern_path>("- file containing the bit error pattern: %s\n", "pattern"),
    setting<&LossGeneratorSettings::start_position_bytes>("- start position in the pattern (in bytes): %d\n", "start_byte"),
    setting<&PacketDataAgentSettings::input_path>("- file containing the input RTP stream: %s\n", "input"),
    setting<&PacketDataAgentSettings::output_path>("- file containing the output RTP stream: %s\n", "output"),
    setting<&PacketDataAgentSettings::system_type>("- 3GPP/3GPP2 system type (UMTS or CDMA-2000): %s\n", "system", ParameterLegal::kSystemType),
    setting<&PacketDataAgentSettings::compressed_header_bytes>("- compressed RTP/UDP/IP header size (in bytes): %d\n", "compressed_header_bytes", ParameterLegal::kAtLeastOne),
    setting<&PacketDataAgentSettings::agent_header_bytes>("- packet agent header size (in bytes): %d\n", "agent_header_bytes", ParameterLegal::kAtLeastOne),
    setting<&RadioLinkAgentSettings::bitrate_kbps>("- nominal radio bearer bitrate (in kbit/s): %d\n", "bitrate_kbps", ParameterLegal::kPositiveMultipleOf8),
    setting<&RadioLinkAgentSettings::frame_size_bits>("- frame size (in bits): %d\n", "frame_size_bits", ParameterLegal::kPositiveMultipleOf8),
    setting<&RadioLinkAgentSettings::header_bytes>("- radio link agent header size (in bytes): %d\n", "link_header_bytes", ParameterLegal::kAtLeastOne),
    setting<&RadioLinkAgentSettings::acknowledged_answer>("- acknowledged mode (y/n): %c\n", "acknowledged", ParameterLegal::kYesOrNo),
    setting<&RadioLinkAgentSettings::fully_persistent_answer>("- fully-persistent ARQ (y/n): %c\n", "fully_persistent", ParameterLegal::kYesOrNo),
    setting<&RadioLinkAgentSettings::max_retransmissions>("- maximum number of retransmissions per frame in acknowledged mode: %d\n", "max_retransmissions",
                                                          ParameterLegal::kAtLeastOne, Read::kOnlyWithLimitedRetransmissions),
};
// clang-format on

// The frame of a section: after the separator, its heading and underline
// before its settings, and the blank line after them (none after the general
// settings, whose last line ends with it). Each is a read of its own.
struct SectionFrame {
  Section section;
  std::string_view heading;
  std::string_view underline;
  std::string_view closing;
};

// The order here is the order of the sections in the file, since lay_out walks this array.
constexpr SectionFrame kSections[] = {
    {Section::kGeneral, "General Settings:\n\n", "-----------------\n\n", ""},
    {Section::kLossGenerator, "Loss Generator Settings:\n", "------------------------\n\n", "\n"},
    {Section::kPacketDataAgent, "Packet Data Agent Settings:\n", "---------------------------\n\n", "\n"},
    {Section::kRadioLinkAgent, "Radio Link Agent Settings:\n", "--------------------------\n\n", "\n"},
};

// A framing line is marked by its null field, its empty key and kNone. Other functions test one or
// another of these three, so they have to agree.
constexpr ParameterLine frame_line(std::string_view format, Section section) {
  return ParameterLine{format, Kind::kNone, section, "", Read::kAlways, nullptr, ParameterLegal::kAny};
}

// The title, three frame lines a section, the settings and the closings.
constexpr std::size_t kLineCount =
    1 + 3 * std::size(kSections) + std::size(kSettings) +
    static_cast<std::size_t>(std::ranges::count_if(
        kSections, [](const SectionFrame& frame) { return !frame.closing.empty(); }));

// Every read of the file in order: the title, then each section's frame
// around its settings.
constexpr std::array<ParameterLine, kLineCount> lay_out() {
  // The count is 1 title + 3 * 4 frame lines + 15 settings + 3 closings = 31, and the loops below
  // must fill just that many. A setting whose section is not in kSections would leave an empty
  // line at the end.
  std::array<ParameterLine, kLineCount> lines{};
  std::size_t count = 0;
  lines[count++] = frame_line(kTitle, Section::kGeneral);
  for (const SectionFrame& frame : kSections) {
    lines[count++] = frame_line(kSeparator, frame.section);
    lines[count++] = frame_line(frame.heading, frame.section);
    lines[count++] = frame_line(frame.underline, frame.section);
    for (const ParameterLine& line : kSettings) {
      // Settings are picked by section, so kSettings decides their order only within one section.
      if (line.section == frame.section) lines[count++] = line;
    }
    if (!frame.closing.empty()) lines[count++] = frame_line(frame.closing, frame.section);
  }
  return lines;
}

// Constant-initialised, so that static initialisers elsewhere may use it.
constexpr std::array<ParameterLine, kLineCount> kLines = lay_out();

// The six characters that isspace accepts in the "C" locale, tested without regard to the current
// locale and without trouble from negative char values.
bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The condition looks at answers already read, so both y/n lines must stand before the
// maximum-retransmissions line in kSettings. While either answer is still empty, the conditional
// line is not read.
bool is_read(const ParameterLine& line, const RunParameters& so_far) {
  return line.read == Read::kAlways || so_far.radio_link_agent.reads_max_retransmissions();
}

// Reads one line into its field of *parameters.
ScanResult read_line(ScanSource& source, const ParameterLine& line, RunParameters* parameters) {
  // A line without a value is still scanned, because the next read has to start behind its text.
  if (line.field == nullptr) return scan_parameter_line(source, line.format);
  const ParameterField field = line.field(*parameters);
  // Both integer widths are scanned into this 64-bit local. The 32-bit fields then take it
  // saturated, so 99999999999 becomes 2147483647, while the 64-bit start position keeps the number
  // as it is.
  std::int64_t integer = 0;
  const ScanResult result = scan_parameter_line(
      source, line.format,
      ScanTarget{field.word == nullptr && field.character == nullptr ? &integer : nullptr,
                 field.word, field.character});
  // Integers are stored only after a conversion, so a line that does not scan leaves the field at
  // the value it had.
  if (result.converted && field.integer != nullptr) *field.integer = saturate_to_int32(integer);
  if (result.converted && field.wide_integer != nullptr) *field.wide_integer = integer;
  return result;
}

RunParameters read_all(ScanSource& source) {
  RunParameters parameters;
  for (const ParameterLine& line : kLines) {
    // The result is dropped and the loop goes on after a line that does not scan. The later reads
    // are still made, and those that fail too leave their defaults in place.
    if (is_read(line, parameters)) read_line(source, line, &parameters);
  }
  return parameters;
}

// An answer that was not taken gives the empty string, the same as a field with no member set.
std::string field_text(const ParameterField& field) {
  if (field.word != nullptr) return *field.word;
  if (field.integer != nullptr) return std::to_string(*field.integer);
  if (field.wide_integer != nullptr) return std::to_string(*field.wide_integer);
  if (field.character != nullptr && field.character->has_value())
    return std::string(1, **field.character);
  return "";
}

// The format with its conversion replaced by `value`.
std::string fill_in(std::string_view format, std::string_view value) {
  // The first '%' is taken as the conversion, so a line's own text must not hold one before it.
  const std::size_t conversion = format.find('%');
  if (conversion == std::string_view::npos) return std::string(format);
  std::string text(format.substr(0, conversion));
  text += value;
  // The conversions are two characters long (%s, %d, %c). With 640 for %d, "- frame size (in
  // bits): %d\n" becomes "- frame size (in bits): 640\n"; a conversion with a width would leave a
  // part of itself in the text.
  text += format.substr(conversion + 2);
  return text;
}

bool is_decimal_integer(std::string_view value) {
  // One leading sign is skipped. "+128" is checked from index 1, while "-" and the empty string
  // have no digits left and are refused by the next line.
  std::size_t i = value.empty() || (value[0] != '+' && value[0] != '-') ? 0 : 1;
  if (i == value.size()) return false;
  return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(i), value.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::span<const ParameterLine> parameter_file_lines() { return kLines; }

const ParameterLine* find_parameter_line(std::string_view key) {
  // Framing lines have an empty key, so without this test an empty key would find the title. What
  // is returned points into kLines, which lets set_parameter_in_text recognise the line by its
  // address.
  if (key.empty()) return nullptr;
  for (const ParameterLine& line : kLines) {
    if (line.key == key) return &line;
  }
  return nullptr;
}

std::vector<std::string_view> parameter_keys() {
  std::vector<std::string_view> keys;
  for (const ParameterLine& line : kLines) {
    if (!line.key.empty()) keys.push_back(line.key);
  }
  return keys;
}

RunParameters read_run_parameters(std::FILE* file) {
  ScanSource source(file);
  return read_all(source);
}

RunParameters read_run_parameters(std::string_view text) {
  ScanSource source(text);
  return read_all(source);
}

std::string write_parameter_text(
    const std::function<std::optional<std::string>(const ParameterLine&)>& value_text) {
  std::string text;
  // The closing whitespace read adds nothing: the file ends with its last line.
  for (const ParameterLine& line : parameter_file_lines().first(std::size(kLines) - 1)) {
    if (line.kind == Kind::kNone) {
      text += line.format;
      continue;
    }
    // The callback is asked for each line with a value in file order, whatever the line's read
    // condition. Nothing in return drops the whole line, label included, whereas an empty string
    // keeps the label.
    const std::optional<std::string> value = value_text(line);
    if (value) text += fill_in(line.format, *value);
  }
  return text;
}

std::string write_run_parameters(const RunParameters& parameters) {
  RunParameters copy = parameters;  // field() hands out pointers into a mutable value
  // The lambda refers to the local copy; write_parameter_text calls it only while it runs and does
  // not keep it.
  return write_parameter_text(
      [&copy](const ParameterLine& line) { return field_text(line.field(copy)); });
}

std::optional<std::string> parameter_value_text(const RunParameters& parameters,
                                                std::string_view key) {
  const ParameterLine* line = find_parameter_line(key);
  if (line == nullptr) return std::nullopt;
  RunParameters copy = parameters;
  // A line found by its key comes from kSettings, so its field function is set and needs no test.
  return field_text(line->field(copy));
}

// Only the form of the value is judged here, not its range: "0" and "99999999999" pass for
// bitrate_kbps. The values a run accepts are check_legal_value's concern.
std::string check_parameter_value(std::string_view key, std::string_view value) {
  const ParameterLine* line = find_parameter_line(key);
  if (line == nullptr) return "unknown parameter " + std::string(key);
  const std::string quoted = "\"" + std::string(value) + "\"";
  switch (line->kind) {
    case Kind::kWord:
      // A blank would end the word when the line is read, leaving the rest of the value in front
      // of the next line.
      if (value.empty() || std::any_of(value.begin(), value.end(), is_whitespace) ||
          value.find('\0') != std::string_view::npos) {
        return "the value of " + std::string(key) + " must be one word without blanks, not " +
               quoted;
      }
      return "";
    case Kind::kInteger:
      if (!is_decimal_integer(value)) {
        return "the value of " + std::string(key) + " must be a decimal integer, not " + quoted;
      }
      return "";
    case Kind::kCharacter:
      if (value.size() != 1 || is_whitespace(value[0])) {
        return "the value of " + std::string(key) + " must be one character, not " + quoted;
      }
      return "";
    case Kind::kNone:
      break;
  }
  return "unknown parameter " + std::string(key);
}

std::string set_parameter(RunParameters* parameters, std::string_view key, std::string_view value) {
  std::string refused = check_parameter_value(key, value);
  // Past this point the key is known and the value has the form its conversion takes, so the
  // lookup below needs no null test and the result of the read is not looked at.
  if (!refused.empty()) return refused;
  // The value alone, read by the conversion of its line.
  ParameterLine value_only = *find_parameter_line(key);
  // For frame_size_bits the format shrinks to "%d", which lets the bare value scan without its
  // label. The line is a copy, so the table keeps its format.
  value_only.format = value_only.format.substr(value_only.format.find('%'), 2);
  ScanSource source(value);
  read_line(source, value_only, parameters);
  return "";
}

std::string set_parameter_in_text(std::string* text, std::string_view key, std::string_view value) {
  std::string refused = check_parameter_value(key, value);
  if (!refused.empty()) return refused;
  const ParameterLine* target = find_parameter_line(key);
  // The text is scanned as a run would scan it, into a scratch RunParameters: the position of a
  // line depends on all the reads before it, and the answers decide whether a conditional line is
  // read.
  ScanSource source(*text);
  RunParameters parameters;
  ScanResult previous;  // of the last line with a value before the target
  for (const ParameterLine& line : kLines) {
    // The target's own line is looked for even where a run would not read it.
    if (&line != target && !is_read(line, parameters)) continue;
    const ScanResult result = read_line(source, line, &parameters);
    if (&line == target) {
      if (result.converted) {
        // The offsets span the value alone, so the spacing around it stays even when the length
        // changes, as from 640 to 1280. Each edit of the text is followed by a return, so no
        // offset is used after the text has moved.
        text->replace(result.value_begin, result.value_end - result.value_begin, value);
        return "";
      }
      const bool only_whitespace_left =
          std::all_of(text->begin() + static_cast<std::ptrdiff_t>(previous.value_end), text->end(),
                      is_whitespace);
      // Only the maximum-retransmissions line can be added. Here previous is the fully-persistent
      // line, the last value before it, and nothing but whitespace may follow, since other text
      // there could be a line that is present but does not scan.
      if (line.read == Read::kOnlyWithLimitedRetransmissions && previous.converted &&
          only_whitespace_left) {
        std::string added = fill_in(line.format, value);
        added.pop_back();  // the text's own line ends follow
        // The line goes right behind the answer: "(y/n): n" and its line end become "(y/n): n", a
        // line break, the new line without its own break, and then the line end that was there.
        text->insert(previous.value_end, "\n" + added);
        return "";
      }
      return "the line of " + std::string(key) + " does not scan in this parameter file";
    }
    // Framing lines are passed over, as their results mark no value to insert behind.
    if (line.kind != Kind::kNone) previous = result;
  }
  return "the line of " + std::string(key) + " does not scan in this parameter file";
}

std::string check_legal_value(const RunParameters& parameters, std::string_view key) {
  const ParameterLine* line = find_parameter_line(key);
  if (line == nullptr || line->field == nullptr) return "";
  RunParameters copy = parameters;
  const ParameterField field = line->field(copy);
  const RadioLinkAgentSettings& link = parameters.radio_link_agent;
  // The persistency line is read in every mode, so is_read does not rule it out; outside
  // acknowledged mode its answer has no effect and has to be excused here.
  if (key == "fully_persistent" && link.acknowledged_answer != 'y') return "";
  if (!is_read(*line, parameters)) return "";
  const std::string value = field_text(field);
  // Each case dereferences the member that its rule expects, so an entry of kSettings must pair
  // the rule with a field of that type. The two numeric rules need a 32-bit integer field.
  switch (line->legal) {
    case ParameterLegal::kAny:
      return "";
    case ParameterLegal::kPositiveMultipleOf8:
      // The sign is tested as well because -8 and 0 also leave no remainder; 640 passes and 12
      // fails with a remainder of 4.
      return *field.integer > 0 && *field.integer % 8 == 0
                 ? ""
                 : "the value " + value + " is not a positive multiple of 8";
    case ParameterLegal::kAtLeastOne:
      return *field.integer >= 1 ? "" : "the value " + value + " is less than 1";
    case ParameterLegal::kSystemType:
      return *field.word == "UMTS" || *field.word == "CDMA-2000"
                 ? ""
                 : "the system type " + value + " is neither UMTS nor CDMA-2000";
    case ParameterLegal::kYesOrNo:
      // An answer that was not taken equals neither letter, so it is refused too, with an empty
      // value in the message.
      return *field.character == 'y' || *field.character == 'n'
                 ? ""
                 : "the answer " + value + " is neither y nor n";
  }
  return "";
}

}  // namespace quillon
