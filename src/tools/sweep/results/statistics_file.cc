// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/statistics_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quillon::sweep {

namespace {

// Turns the text of a statistics file into a vector of optional figures, steered by the table in
// figure_specs. parse_statistics goes through the lines once, remembers which module's block it is
// in and fills the slot of the matching table entry. Index i means the same figure in the table,
// in Figures and in the answer of figure_index, so moving a table entry moves its slot too.
constexpr const char* kLossGenerator = "LOSS-GENERATOR";
constexpr const char* kPacketDataAgent = "PACKET-DATA-AGENT";
constexpr const char* kRadioLinkAgent = "RADIO-LINK-AGENT";

// The carriage return matters for files with CRLF line ends, where getline can leave it at the end
// of the line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Parses one value word; false unless the whole word is a number.
bool parse_figure_word(const std::string& word, double* value) {
  // The empty word needs its own test: strtod would stop at its start, which is also its end, and
  // the check below would accept it.
  if (word.empty() || word.find_first_of(" \t") != std::string::npos) return false;
  if (word == "nan" || word == "-nan" || word == "NaN" || word == "-NaN") {
    *value = std::nan("");
    return true;
  }
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  // A word such as "12x" stops the conversion early and is refused.
  return end == word.c_str() + word.size();
}

}  // namespace

const std::vector<FigureSpec>& figure_specs() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<FigureSpec> known_figures = {
      {kLossGenerator, "total number of bits transmitted:", "bits_total"},
      {kLossGenerator, "number of erroneous bits:", "bits_in_error"},
      {kLossGenerator, "bit error rate:", "bit_error_rate"},
      {kLossGenerator, "total number of frames transmitted:", "frames_total"},
      {kLossGenerator, "number of erroneous frames:", "frames_in_error"},
      {kLossGenerator, "frame error rate:", "frame_error_rate"},
      {kPacketDataAgent, "total number of RTP packets transmitted:", "packets_total"},
      {kPacketDataAgent, "number of lost RTP packets:", "packets_lost"},
      {kPacketDataAgent, "packet loss rate:", "packet_loss_rate"},
      {kPacketDataAgent, "effective bitrate (including RTP header):", "effective_bitrate_kbps"},
      {kPacketDataAgent, "effective net bitrate (excluding RTP header):", "effective_net_bitrate_kbps"},
      {kRadioLinkAgent, "total number of radio link frames transmitted:", "link_frames_sent"},
      {kRadioLinkAgent, "number of retransmissions:", "retransmissions"},
      {kRadioLinkAgent, "number of dummy frames:", "dummy_frames"},
      {kRadioLinkAgent, "total bitrate (including radio link header):", "link_total_bitrate_kbps"},
      {kRadioLinkAgent, "total net bitrate (excluding radio link header):", "link_total_net_bitrate_kbps"},
      {kRadioLinkAgent, "effective net bitrate (including only correct data bits):",
       "link_effective_net_bitrate_kbps"},
      {kRadioLinkAgent, "total simulation time:", "simulation_time_ms"},
  };
  return known_figures;
}

Figures parse_statistics(const std::string& text) {
  const auto& known_figures = figure_specs();
  Figures figures(known_figures.size());
  std::istringstream lines(text);
  std::string line;
  std::string module;
  while (std::getline(lines, line)) {
    const std::string trimmed = trim(line);
    if (trimmed.ends_with(": Statistics:")) {
      // The module stays in force until the next such heading, across dashes and blank lines; that
      // is how the simulation time after the last rule still belongs to RADIO-LINK-AGENT. Lines
      // under an unknown heading match no entry.
      module = trimmed.substr(0, trimmed.size() - std::strlen(": Statistics:"));
      continue;
    }
    for (std::size_t i = 0; i < known_figures.size(); ++i) {
      if (module != known_figures[i].module) continue;
      const std::size_t label_length = std::strlen(known_figures[i].label);
      if (trimmed.compare(0, label_length, known_figures[i].label) != 0) continue;
      std::string word = trim(trimmed.substr(label_length));
      // "12.500000 kbit/s" becomes "12.500000"; without this the blank inside would make the word
      // fail to parse.
      for (const char* unit : {" kbit/s", " ms"}) {
        if (word.ends_with(unit)) word = trim(word.substr(0, word.size() - std::strlen(unit)));
      }
      double value = 0;
      // A word that is no number leaves the slot as it was, while a later line with the same label
      // and a number replaces the earlier value.
      if (parse_figure_word(word, &value)) figures[i] = FigureValue{word, value};
      break;
    }
  }
  return figures;
}

bool all_figures_present(const Figures& figures) {
  for (const auto& figure : figures) {
    // A figure written as nan has a value in its slot and counts as present.
    if (!figure) return false;
  }
  return true;
}

int figure_index(const std::string& name) {
  const auto& known_figures = figure_specs();
  for (std::size_t i = 0; i < known_figures.size(); ++i) {
    if (name == known_figures[i].name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace quillon::sweep
