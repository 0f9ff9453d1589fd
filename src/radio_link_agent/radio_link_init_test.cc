// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link agent's configuration: accepted settings with their log lines
// and every refused setting with its message.
#include <gtest/gtest.h>

#include <cstdio>

#include "radio_link_agent/radio_link_agent.h"
#include "support/e2e.h"
#include "support/link_fixtures.h"

namespace quillon::testing {
namespace {

// Checks init from two directions. Accepted settings go straight into an agent, whose log and
// resulting state are compared; refused settings go through a parameter file into a run of the
// whole program, whose exit status, error text and output files are compared. Both tests build the
// expected log from the same start line and add lines in the order init writes them, so a
// reordered check or a changed message shows up as a log difference.
constexpr char kStart[] = "RADIO-LINK-AGENT: start initialization process\n";
constexpr char kEnd[] = "RADIO-LINK-AGENT: end initialization process\n";

// The interval is passed in as text rather than computed from the other two, so the expected value
// does not repeat the division under test.
std::string first_lines(const std::string& bitrate, const std::string& frame, const std::string& tti,
                        const std::string& header) {
  return std::string(kStart) + "RADIO-LINK-AGENT: nominal radio bearer bitrate is " + bitrate +
         " kbit/s\n" + "RADIO-LINK-AGENT: using radio link frames of size " + frame + " bits\n" +
         "RADIO-LINK-AGENT: using a transmission time interval of " + tti + " ms\n" +
         "RADIO-LINK-AGENT: adding " + header + " bytes of header info to each PDU\n";
}

// Settings are given as the text of the parameter lines, with std::nullopt for a line left out.
// `log` is the agent's entire log, from start line to end line.
struct AcceptedCase {
  const char* name;
  LinkSettings settings;
  std::string log;
  std::int32_t tti_ms;
  bool acknowledged;
  bool fully_persistent;
};

// Covers the edges of what init lets through, and settings that it must ignore because an earlier
// answer makes them irrelevant.
TEST(RadioLinkInitTest, AcceptedSettingsAndTheirLogLines) {
  const std::string unack = "RADIO-LINK-AGENT: operates in unacknowledged mode\n";
  const std::string ack = "RADIO-LINK-AGENT: operates in acknowledged mode\n";
  // Worked values: 640 / 64 = 10 ms, 336 / 64 = 5.25 cut to 5 ms, 320 / 8 = 40 ms. The 39-byte
  // header takes 312 of 320 bits, the largest that still leaves a byte for data. That case also
  // answers 'y' to persistency, yet fully_persistent must stay false because the mode is
  // unacknowledged.
  const AcceptedCase cases[] = {
      {"64/640 gives 10 ms, unacknowledged, persistency x not looked at",
       {"64", "640", "2", "n", "x", "3"},
       first_lines("64", "640", "10", "2") + unack + kEnd, 10, false, false},
      {"64/336 drops the remainder: 5 ms",
       {"64", "336", "2", "n", "n", std::nullopt},
       first_lines("64", "336", "5", "2") + unack + kEnd, 5, false, false},
      {"bitrate 8 is the smallest legal one",
       {"8", "320", "39", "n", "y", "3"},
       first_lines("8", "320", "40", "39") + unack + kEnd, 40, false, false},
      {"acknowledged, fully persistent: the maximum line is not read",
       {"64", "640", "2", "y", "y", "3"},
       first_lines("64", "640", "10", "2") + ack + "RADIO-LINK-AGENT: ARQ is fully-persistent\n" +
           kEnd,
       10, true, true},
      {"acknowledged with n: the maximum line is read, 1 is accepted",
       {"64", "640", "2", "y", "n", "1"},
       first_lines("64", "640", "10", "2") + ack +
           "RADIO-LINK-AGENT: maximum number of retransmissions per frame is limited to 1\n" + kEnd,
       10, true, false},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::FILE* log = std::fopen(dir.path_of("log.txt").c_str(), "w");
    ASSERT_NE(log, nullptr);
    // A new agent for each case, so no setting carries over from the one before.
    RadioLinkAgent link;
    // No frame is sent in this test, so the agent gets neither a source nor a sink.
    link.init(c.settings.read(), log, nullptr, nullptr, kBenchPatternLengthBytes);
    // Has to come before the read, since the log text may still sit in the stream's buffer.
    std::fclose(log);
    EXPECT_EQ(dir.read("log.txt"), c.log);
    const RadioLinkAgentProbe state(link);
    EXPECT_EQ(state.tti_ms(), c.tti_ms);
    EXPECT_EQ(state.acknowledged_mode(), c.acknowledged);
    EXPECT_EQ(state.fully_persistent(), c.fully_persistent);
    // Configuration alone must not move the clock; it advances with the frames.
    EXPECT_EQ(state.current_time_ms(), 0);
  }
}

// The log report up to the radio link agent's section, for a 10-byte pattern
// and a one-record input of 8 + 20 bytes.
std::string log_before_link_section() {
  // The loss generator and the packet data agent finish their initialization before the radio link
  // agent starts, so a change to their log lines changes this text too. The lengths of 10 and 28
  // bytes must match the files that the end-to-end test writes.
  return driver_log_lines() +
         "LOSS-GENERATOR: start initialization process\n"
         "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
         "LOSS-GENERATOR: bit error pattern is of length 10 bytes\n"
         "LOSS-GENERATOR: starting at byte 0 in the error pattern\n"
         "LOSS-GENERATOR: end initialization process\n"
         "PACKET-DATA-AGENT: start initialization process\n"
         "PACKET-DATA-AGENT: reading RTP input stream from binary file input.rtp\n"
         "PACKET-DATA-AGENT: input file is of size 28 bytes\n"
         "PACKET-DATA-AGENT: writing RTP output stream to binary file output.rtp\n"
         "PACKET-DATA-AGENT: 3GPP/3GPP2 system type is UMTS\n"
         "PACKET-DATA-AGENT: compressing each RTP/UDP/IP header to 3 bytes\n"
         "PACKET-DATA-AGENT: adding 1 bytes of header info to each PDU\n"
         "PACKET-DATA-AGENT: end initialization process\n";
}

// `link_log` tells how far init came: it ends with the last line written before the refusal, and
// the end line never appears in it.
struct RefusedCase {
  const char* name;
  LinkSettings settings;
  std::string link_log;  // the agent's lines before the error
  std::string error;     // after "!!error in module RADIO-LINK-AGENT: "
};

// Runs the whole program, because a refused value ends the process and could not be followed by
// further checks inside the test.
TEST(RadioLinkInitEndToEndTest, RefusedSettingsEndTheRunBeforeAnyFrame) {
  // The prefixes grow by one accepted stage each, so a case picks the one that matches the check
  // it should fail.
  const std::string bitrate64 = std::string(kStart) +
                                "RADIO-LINK-AGENT: nominal radio bearer bitrate is 64 kbit/s\n";
  // 320 bits at 64 kbit/s make the 5 ms.
  const std::string through_tti = bitrate64 +
                                  "RADIO-LINK-AGENT: using radio link frames of size 320 bits\n"
                                  "RADIO-LINK-AGENT: using a transmission time interval of 5 ms\n";
  const std::string through_header =
      through_tti + "RADIO-LINK-AGENT: adding 2 bytes of header info to each PDU\n";
  const std::string through_ack =
      through_header + "RADIO-LINK-AGENT: operates in acknowledged mode\n";
  // Apart from the value under test, the settings are legal, so each case meets just one refusal.
  // The 384 case spells out its own log because the interval of 0 ms is logged before it is
  // refused. A 40-byte header is exactly 320 bits and marks the boundary: equal is already too
  // much. Text without digits and a missing maximum line both reach init as 0 and get the ordinary
  // range message.
  const RefusedCase cases[] = {
      {"bitrate 12", {"12", "320", "2", "n", "n", "3"}, kStart,
       "illegal value 12 for the radio bearer bitrate\n"},
      {"bitrate 0", {"0", "320", "2", "n", "n", "3"}, kStart,
       "illegal value 0 for the radio bearer bitrate\n"},
      {"bitrate -8", {"-8", "320", "2", "n", "n", "3"}, kStart,
       "illegal value -8 for the radio bearer bitrate\n"},
      {"bitrate without digits stays 0", {"fast", "320", "2", "n", "n", "3"}, kStart,
       "illegal value 0 for the radio bearer bitrate\n"},
      {"frame size 100", {"64", "100", "2", "n", "n", "3"}, bitrate64,
       "illegal value 100 for the frame size\n"},
      {"frame size 0", {"64", "0", "2", "n", "n", "3"}, bitrate64,
       "illegal value 0 for the frame size\n"},
      {"frame smaller than the bitrate: tti 0",
       {"384", "320", "2", "n", "n", "3"},
       std::string(kStart) + "RADIO-LINK-AGENT: nominal radio bearer bitrate is 384 kbit/s\n" +
           "RADIO-LINK-AGENT: using radio link frames of size 320 bits\n" +
           "RADIO-LINK-AGENT: using a transmission time interval of 0 ms\n",
       "a transmission time interval of 0 ms cannot advance the simulation clock\n"},
      {"header 0", {"64", "320", "0", "n", "n", "3"}, through_tti,
       "illegal value 0 for the radio link agent header size\n"},
      {"header filling the frame leaves no room", {"64", "320", "40", "n", "n", "3"}, through_tti,
       "a radio link agent header of 40 bytes leaves no room for data in frames of 320 bits\n"},
      {"header larger than the frame", {"64", "320", "1000", "n", "n", "3"}, through_tti,
       "a radio link agent header of 1000 bytes leaves no room for data in frames of 320 bits\n"},
      {"mode Y (case matters)", {"64", "320", "2", "Y", "n", "3"}, through_header,
       "illegal value Y for the mode indicator\n"},
      {"persistency x in acknowledged mode", {"64", "320", "2", "y", "x", "3"}, through_ack,
       "illegal value x for the persistency indiator\n"},
      {"maximum 0", {"64", "320", "2", "y", "n", "0"}, through_ack,
       "illegal value 0 for the maximum number of retransmissions\n"},
      {"maximum line missing", {"64", "320", "2", "y", "n", std::nullopt}, through_ack,
       "illegal value 0 for the maximum number of retransmissions\n"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    // Only the radio link agent's lines are replaced; the other parameters keep the defaults of
    // ParameterFile.
    parameters.bitrate = c.settings.bitrate;
    parameters.frame_size = c.settings.frame_size;
    parameters.link_header = c.settings.header;
    parameters.acknowledged = c.settings.acknowledged;
    parameters.fully_persistent = c.settings.fully_persistent;
    parameters.max_retransmissions = c.settings.max_retransmissions;
    dir.write("params.txt", parameters.text());
    // The pattern and the input have to be acceptable, or the run would end in an earlier module
    // and never reach the settings under test.
    dir.write("pattern.bin", std::string(10, '\0'));
    dir.write("input.rtp", rtp_stream({{20, 0, ""}}));
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "!!error in module RADIO-LINK-AGENT: " + c.error);
    // The full log is compared, so a line written after the refusal would fail the case as well.
    EXPECT_EQ(dir.read("log.txt"), log_before_link_section() + c.link_log);
    // Empty but present: both files have been created by the time the settings are refused, and
    // nothing has been written to them.
    EXPECT_EQ(dir.read("statistics.txt"), "");
    EXPECT_EQ(dir.read("output.rtp"), "");
    // The summary must not even exist, as the run ends before any statistics are written.
    EXPECT_FALSE(dir.read("data.txt").has_value());
  }
}

}  // namespace
}  // namespace quillon::testing
