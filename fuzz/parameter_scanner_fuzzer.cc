// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the parameter file's reader over the whole sequence of reads that a
// run makes of one file, and the tools' edits of its text. Checks what the
// reader promises: a stream and the same text in memory give the same
// settings, a word holds no whitespace, the canonical text reads back to the
// same settings, and a value set by its key is the value then read. Also
// feeds the bytes to the command line's number parser.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_scanner.h"
#include "fuzz_files.h"

namespace {

bool is_scan_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_plain_word(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (is_scan_whitespace(c)) return false;
  }
  return true;
}

bool is_plain_answer(const std::optional<char>& answer) {
  return answer.has_value() && !is_scan_whitespace(*answer);
}

// Whether the canonical text can hold p: words and answers that scan back.
bool writable(const quillon::RunParameters& p) {
  return is_plain_word(p.general.log_report_path) && is_plain_word(p.general.statistics_path) &&
         is_plain_word(p.loss_generator.pattern_path) && is_plain_word(p.packet_data_agent.input_path) &&
         is_plain_word(p.packet_data_agent.output_path) && is_plain_word(p.packet_data_agent.system_type) &&
         is_plain_answer(p.radio_link_agent.acknowledged_answer) &&
         is_plain_answer(p.radio_link_agent.fully_persistent_answer);
}

void check_words(const quillon::RunParameters& p) {
  for (const std::string* word : {&p.general.log_report_path, &p.general.statistics_path,
                                  &p.loss_generator.pattern_path, &p.packet_data_agent.input_path,
                                  &p.packet_data_agent.output_path, &p.packet_data_agent.system_type}) {
    FUZZ_CHECK(word->empty() || is_plain_word(*word));
  }
}

// Sets one key, chosen by the input, to a value of its kind and reads it back.
void check_set_by_key(const std::string& text, std::uint8_t choice) {
  const std::vector<std::string_view> keys = quillon::parameter_keys();
  const std::string_view key = keys[choice % keys.size()];
  const quillon::ParameterLine& line = *quillon::find_parameter_line(key);
  const std::string value = line.kind == quillon::ParameterKind::kInteger  ? "-17"
                            : line.kind == quillon::ParameterKind::kWord ? "w.bin"
                                                                         : "y";
  std::string edited = text;
  if (!quillon::set_parameter_in_text(&edited, key, value).empty()) {
    FUZZ_CHECK(edited == text);
    return;
  }
  const quillon::RunParameters p = quillon::read_run_parameters(std::string_view(edited));
  if (key != "max_retransmissions" || p.radio_link_agent.reads_max_retransmissions()) {
    FUZZ_CHECK(quillon::parameter_value_text(p, key) == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = quillon::fuzz::memory_file(data, size, "r");
  const quillon::RunParameters from_stream = quillon::read_run_parameters(file);
  std::fclose(file);
  const quillon::RunParameters p = quillon::read_run_parameters(std::string_view(text));
  FUZZ_CHECK(p == from_stream);
  check_words(p);
  if (writable(p)) {
    const std::string canonical = quillon::write_run_parameters(p);
    FUZZ_CHECK(quillon::read_run_parameters(std::string_view(canonical)) == p);
  }
  if (size > 0) check_set_by_key(text, data[0]);

  // The -p option's value is a NUL-terminated word.
  quillon::parse_leading_int64(text.c_str());
  return 0;
}
