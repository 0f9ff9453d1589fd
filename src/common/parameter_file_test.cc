// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter file's table, reader, canonical writer and key edits.
#include "common/parameter_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quillon {
namespace {

// The layout the README shows, acknowledged mode with a limit.
const char kCanonical[] =
    "Parameter File for setting up the RTP/IP over 3G simulator:\n\n"
    "===========================================================\n\n"
    "General Settings:\n\n"
    "-----------------\n\n"
    "- file for writing simulation log report: log.txt\n"
    "- file for writing final statistics: statistics.txt\n\n"
    "===========================================================\n\n"
    "Loss Generator Settings:\n"
    "------------------------\n\n"
    "- file containing the bit error pattern: pattern.bin\n"
    "- start position in the pattern (in bytes): 0\n\n"
    "===========================================================\n\n"
    "Packet Data Agent Settings:\n"
    "---------------------------\n\n"
    "- file containing the input RTP stream: input.rtp\n"
    "- file containing the output RTP stream: output.rtp\n"
    "- 3GPP/3GPP2 system type (UMTS or CDMA-2000): UMTS\n"
    "- compressed RTP/UDP/IP header size (in bytes): 3\n"
    "- packet agent header size (in bytes): 1\n\n"
    "===========================================================\n\n"
    "Radio Link Agent Settings:\n"
    "--------------------------\n\n"
    "- nominal radio bearer bitrate (in kbit/s): 64\n"
    "- frame size (in bits): 640\n"
    "- radio link agent header size (in bytes): 2\n"
    "- acknowledged mode (y/n): y\n"
    "- fully-persistent ARQ (y/n): n\n"
    "- maximum number of retransmissions per frame in acknowledged mode: 3\n";

// The settings that kCanonical spells out; the two have to change together. The values are given
// by position, so they follow the order of the members in each settings struct.
RunParameters example() {
  RunParameters p;
  p.general = {"log.txt", "statistics.txt"};
  p.loss_generator = {"pattern.bin", 0};
  p.packet_data_agent = {"input.rtp", "output.rtp", "UMTS", 3, 1};
  p.radio_link_agent = {64, 640, 2, 'y', 'n', 3};
  return p;
}

TEST(ParameterFileTest, TableHoldsThe31ReadsAndTheKeys) {
  EXPECT_EQ(parameter_file_lines().size(), 31u);
  const std::vector<std::string_view> expected = {"log",
                                                  "statistics",
                                                  "pattern",
                                                  "start_byte",
                                                  "input",
                                                  "output",
                                                  "system",
                                                  "compressed_header_bytes",
                                                  "agent_header_bytes",
                                                  "bitrate_kbps",
                                                  "frame_size_bits",
                                                  "link_header_bytes",
                                                  "acknowledged",
                                                  "fully_persistent",
                                                  "max_retransmissions"};
  EXPECT_EQ(parameter_keys(), expected);
  // The format is compared to the letter, since the label in it is also what the line is matched
  // against in a file.
  EXPECT_EQ(find_parameter_line("frame_size_bits")->format, "- frame size (in bits): %d\n");
  EXPECT_EQ(find_parameter_line("bogus"), nullptr);
  // Framing lines carry an empty key, yet an empty key must not find one of them.
  EXPECT_EQ(find_parameter_line(""), nullptr);
}

TEST(ParameterFileTest, ReadsWritesAndRoundTrips) {
  EXPECT_EQ(read_run_parameters(std::string_view(kCanonical)), example());
  EXPECT_EQ(write_run_parameters(example()), kCanonical);
  // A loosely spaced CRLF file has the same settings and the canonical text.
  std::string loose;
  // Each line feed turns into a blank and two CRLF line ends. The file must still read the same,
  // because whitespace in a format stands for any amount of whitespace in the text.
  for (char c : std::string(kCanonical)) {
    if (c == '\n')
      loose += " \r\n\r\n";
    else
      loose += c;
  }
  EXPECT_EQ(write_run_parameters(read_run_parameters(std::string_view(loose))), kCanonical);
  // The start position does not fit in 32 bits and has to survive the round trip whole. The
  // maximum line is written in this mode but not read back, so only the default of 0 compares
  // equal.
  RunParameters cdma = example();
  cdma.packet_data_agent.system_type = "CDMA-2000";
  cdma.loss_generator.start_position_bytes = 5000000000;
  cdma.radio_link_agent.acknowledged_answer = 'n';
  cdma.radio_link_agent.max_retransmissions = 0;  // not read in this mode
  EXPECT_EQ(read_run_parameters(write_run_parameters(cdma)), cdma);
}

TEST(ParameterFileTest, StreamReaderStopsAfterTheTable) {
  // The last read of the table takes the blank line and has to leave the T for whoever reads the
  // stream next.
  std::string text = std::string(kCanonical) + "\nTAIL";
  // The stream reads from text's own buffer, so the string has to outlive it and stay unchanged
  // until fclose.
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read_run_parameters(file), example());
  // Eight zeroed bytes for the four expected: the read asks for more than is left, and the
  // remaining zeros end the string for the comparison below.
  char rest[8] = {};
  EXPECT_EQ(std::fread(rest, 1, sizeof rest, file), 4u);
  EXPECT_STREQ(rest, "TAIL");
  std::fclose(file);
}

TEST(ParameterFileTest, BrokenLinesLeaveLaterFieldsAtTheirDefaults) {
  std::string text = kCanonical;
  // The number itself still converts, so 640 is stored, but "bits" is left in front of the next
  // line. That line then fails to match, and so do the ones after it.
  text.replace(text.find("640\n"), 4, "640 bits\n");
  const RunParameters p = read_run_parameters(std::string_view(text));
  EXPECT_EQ(p.radio_link_agent.frame_size_bits, 640);
  EXPECT_EQ(p.radio_link_agent.header_bytes, 0);
  EXPECT_FALSE(p.radio_link_agent.acknowledged_answer.has_value());
  EXPECT_EQ(p.radio_link_agent.max_retransmissions, 0);
  // Lines ahead of the break are not affected by it.
  EXPECT_EQ(p.general, example().general);
}

TEST(ParameterFileTest, MaximumLineIsReadOnlyWithLimitedRetransmissions) {
  // The first letter is the acknowledged answer, the second the fully-persistent one. These are
  // the pairs other than "yn", so the 3 in the text has to be passed over each time.
  for (const char* answers : {"nn", "yy", "ny"}) {
    std::string text = kCanonical;
    // "(y/n): " is 7 characters long, so the offset lands on the answer; with "ARQ " in front it
    // is 11. The first match is the acknowledged line, which stands before the other.
    text[text.find("(y/n): y") + 7] = answers[0];
    text[text.find("ARQ (y/n): n") + 11] = answers[1];
    EXPECT_EQ(read_run_parameters(std::string_view(text)).radio_link_agent.max_retransmissions, 0)
        << answers;
  }
}

TEST(ParameterFileTest, KeysReadAndSetValues) {
  RunParameters p = example();
  EXPECT_EQ(parameter_value_text(p, "start_byte"), "0");
  EXPECT_EQ(parameter_value_text(p, "acknowledged"), "y");
  EXPECT_EQ(parameter_value_text(p, "nothing"), std::nullopt);
  // A leading plus sign is accepted and does not show in the stored number.
  EXPECT_EQ(set_parameter(&p, "bitrate_kbps", "+128"), "");
  EXPECT_EQ(p.radio_link_agent.bitrate_kbps, 128);
  EXPECT_EQ(set_parameter(&p, "frame_size_bits", "99999999999"), "");
  EXPECT_EQ(p.radio_link_agent.frame_size_bits, 2147483647);  // as a run reads it
  // The number is beyond 2147483647 and is kept as it is, unlike the frame size above, because
  // this field has 64 bits.
  EXPECT_EQ(set_parameter(&p, "start_byte", "3000000000"), "");
  EXPECT_EQ(p.loss_generator.start_position_bytes, 3000000000);
  EXPECT_EQ(set_parameter(&p, "fully_persistent", "y"), "");
  EXPECT_EQ(p.radio_link_agent.fully_persistent_answer, 'y');
  EXPECT_EQ(set_parameter(&p, "input", "in.rtp"), "");
  EXPECT_EQ(p.packet_data_agent.input_path, "in.rtp");

  // Taken after the accepted changes, so that the comparison at the end shows that no refused
  // value touched a field.
  const RunParameters before = p;
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } refused[] = {
      {"bogus", "1", "unknown parameter bogus"},
      {"bitrate_kbps", "64k", "the value of bitrate_kbps must be a decimal integer, not \"64k\""},
      {"bitrate_kbps", "-", "the value of bitrate_kbps must be a decimal integer, not \"-\""},
      {"input", "my file", "the value of input must be one word without blanks, not \"my file\""},
      {"input", "", "the value of input must be one word without blanks, not \"\""},
      {"acknowledged", "yes", "the value of acknowledged must be one character, not \"yes\""},
      {"acknowledged", " ", "the value of acknowledged must be one character, not \" \""},
  };
  for (const auto& r : refused) {
    // Both functions must give the same message, since set_parameter passes on what the check
    // says.
    EXPECT_EQ(check_parameter_value(r.key, r.value), r.message);
    EXPECT_EQ(set_parameter(&p, r.key, r.value), r.message);
  }
  EXPECT_EQ(p, before);
}

TEST(ParameterFileTest, SetInTextChangesOnlyTheValue) {
  // The 12 characters of "- frame size" are respelled with an extra blank and a line break inside,
  // so the edit has to find the value in a label that differs from its format and leave that label
  // alone.
  const std::string loose =
      std::string(kCanonical)
          .replace(std::string(kCanonical).find("- frame size"), 12, "-  frame\r\n size");
  std::string text = loose;
  EXPECT_EQ(set_parameter_in_text(&text, "frame_size_bits", "1280"), "");
  std::string expected = loose;
  // Three digits give way to four, which moves all the text behind them.
  expected.replace(expected.find("640\n"), 3, "1280");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(set_parameter_in_text(&text, "log", "other.log"), "");
  EXPECT_EQ(read_run_parameters(std::string_view(text)).general.log_report_path, "other.log");
  // The maximum line is found in unacknowledged mode too, and added where missing.
  std::string unack = kCanonical;
  unack[unack.find("(y/n): y") + 7] = 'n';
  // The search runs from the end because the compressed header size is also written as ": 3"; the
  // offset of 2 skips the colon and the blank. The copy is needed as replace works in place.
  const std::string unack_limit_5 = std::string(unack).replace(unack.rfind(": 3\n") + 2, 1, "5");
  std::string with_line = unack;
  EXPECT_EQ(set_parameter_in_text(&with_line, "max_retransmissions", "5"), "");
  EXPECT_EQ(with_line, unack_limit_5);
  // The text now ends with the fully-persistent line and its line break. After the insertion it
  // must equal the full text, with neither a doubled nor a missing line break.
  std::string without = unack.substr(0, unack.find("- maximum"));
  EXPECT_EQ(set_parameter_in_text(&without, "max_retransmissions", "5"), "");
  EXPECT_EQ(without, unack_limit_5);
  // Going back to acknowledged mode makes a run read the line that was added, so its 5 now shows
  // in the settings.
  EXPECT_EQ(set_parameter_in_text(&without, "acknowledged", "y"), "");
  EXPECT_EQ(read_run_parameters(std::string_view(without)).radio_link_agent.max_retransmissions, 5);
}

TEST(ParameterFileTest, SetInTextRefusesWhatItCannotPlace) {
  std::string broken = kCanonical;
  // The frame size still scans here, and the link header line right after it no longer does.
  broken.replace(broken.find("640\n"), 4, "640 bits\n");
  const std::string before = broken;
  EXPECT_EQ(set_parameter_in_text(&broken, "link_header_bytes", "4"),
            "the line of link_header_bytes does not scan in this parameter file");
  // The value is checked before the text is scanned, so the message is about the value even though
  // the line could not be found either.
  EXPECT_EQ(set_parameter_in_text(&broken, "link_header_bytes", "x"),
            "the value of link_header_bytes must be a decimal integer, not \"x\"");
  EXPECT_EQ(broken, before);
  // Only the target's own conversion has to succeed, so the stray word behind the number does not
  // matter. This edit comes after the comparison because it changes the text.
  EXPECT_EQ(set_parameter_in_text(&broken, "frame_size_bits", "320"), "");  // before the break
}

}  // namespace
}  // namespace quillon
