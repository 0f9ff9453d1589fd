// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/results/statistics_file.h"

#include <cmath>

#include <gtest/gtest.h>

namespace quillon::sweep {
namespace {

// Feeds parse_statistics a complete sample text and variations of it. statistics_text builds the
// three blocks with the bit count and the packet loss rate left to the caller, and figure fetches
// a parsed entry by its column name. The tests then cover ordinary values, very wide or nan ones,
// and text that is cut short or unreadable.
const char kDashes[] = "----------------------------------------------------------------------------\n";

// A statistics file laid out line for line as the simulator writes it.
std::string statistics_text(const std::string& bits_total, const std::string& loss_rate) {
  std::string text;
  text += kDashes;
  text += "LOSS-GENERATOR: Statistics:\n\n";
  // The caller brings the padding of the count along, so a test can pass a padded number or one
  // too wide for its column.
  text += "total number of bits transmitted:      " + bits_total + "\n";
  text += "number of erroneous bits:                      12\n";
  text += "bit error rate:                      1.234560e-003\n\n";
  text += "total number of frames transmitted:           300\n";
  text += "number of erroneous frames:                     4\n";
  text += "frame error rate:                    1.333333e-002\n";
  text += kDashes;
  text += "PACKET-DATA-AGENT: Statistics:\n\n";
  text += "total number of RTP packets transmitted:              50\n";
  text += "number of lost RTP packets:                            2\n";
  text += "packet loss rate:                             " + loss_rate + "\n\n";
  text += "effective bitrate (including RTP header):      12.500000 kbit/s\n";
  text += "effective net bitrate (excluding RTP header):  10.000000 kbit/s\n";
  text += kDashes;
  text += "RADIO-LINK-AGENT: Statistics:\n\n";
  text += "total number of radio link frames transmitted:         300\n";
  text += "number of retransmissions:                               7\n";
  text += "number of dummy frames:                                 20\n\n";
  text += "total bitrate (including radio link header):                64.000000 kbit/s\n";
  text += "total net bitrate (excluding radio link header):            62.400000 kbit/s\n";
  text += "effective net bitrate (including only correct data bits):   40.000000 kbit/s\n";
  text += kDashes;
  // This line stands behind a rule and has no heading of its own, so the parser has to count it
  // towards the block opened last.
  text += "total simulation time: 3000 ms\n";
  text += kDashes;
  return text;
}

// The result refers into the vector passed in, which must outlive it. An unknown name gives -1,
// which at() turns into an exception, so the test fails instead of reading outside the vector.
const FigureValue& figure(const Figures& figures, const char* name) {
  const int index = figure_index(name);
  EXPECT_GE(index, 0) << name;
  EXPECT_TRUE(figures.at(index).has_value()) << name;
  return *figures.at(index);
}

TEST(SweepStatisticsFileTest, ReadsEveryFigureOfTheThreeBlocksAsWritten) {
  const Figures figures = parse_statistics(statistics_text("     24000", "4.000000e-002"));
  EXPECT_TRUE(all_figures_present(figures));
  struct Row {
    const char* name;
    const char* text;
    double value;
  };
  // The rows mix plain counts, a three-digit exponent and values followed by each of the two
  // units. Text and number are checked separately, since 1.234560e-003 has to survive as written.
  const Row rows[] = {
      {"bits_total", "24000", 24000},
      {"bit_error_rate", "1.234560e-003", 1.23456e-3},
      {"frames_in_error", "4", 4},
      {"packet_loss_rate", "4.000000e-002", 0.04},
      {"effective_bitrate_kbps", "12.500000", 12.5},
      {"effective_net_bitrate_kbps", "10.000000", 10},
      {"link_frames_sent", "300", 300},
      {"retransmissions", "7", 7},
      {"link_effective_net_bitrate_kbps", "40.000000", 40},
      {"simulation_time_ms", "3000", 3000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(figure(figures, row.name).text, row.text);
    EXPECT_DOUBLE_EQ(figure(figures, row.name).value, row.value);
  }
}

TEST(SweepStatisticsFileTest, TakesWideCountsAndNan) {
  const Figures figures = parse_statistics(statistics_text("12345678901234", "-nan"));
  EXPECT_EQ(figure(figures, "bits_total").text, "12345678901234");
  // The count needs more than 32 bits but lies below 2^53, so a double holds it exactly.
  EXPECT_DOUBLE_EQ(figure(figures, "bits_total").value, 12345678901234.0);
  EXPECT_EQ(figure(figures, "packet_loss_rate").text, "-nan");
  // A nan is unequal even to itself, so only isnan can check it.
  EXPECT_TRUE(std::isnan(figure(figures, "packet_loss_rate").value));
}

TEST(SweepStatisticsFileTest, LeavesOutWhatIsMissingOrNotANumber) {
  std::string text = statistics_text("24000", "garbage");
  // Cutting at the heading takes away the whole third block, and the simulation time with it.
  const Figures cut = parse_statistics(text.substr(0, text.find("RADIO-LINK-AGENT")));
  EXPECT_FALSE(all_figures_present(cut));
  // Here the label is present and only its word fails to parse, which must look the same as a
  // missing line.
  EXPECT_FALSE(cut[figure_index("packet_loss_rate")].has_value());
  EXPECT_FALSE(cut[figure_index("simulation_time_ms")].has_value());
  // A bad value costs only its own figure; its neighbour in the same block is still read.
  EXPECT_TRUE(cut[figure_index("packets_lost")].has_value());
  // Even empty text yields one empty slot per known figure; a vector without slots would count as
  // complete.
  EXPECT_FALSE(all_figures_present(parse_statistics("")));
}

}  // namespace
}  // namespace quillon::sweep
