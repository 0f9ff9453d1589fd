// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of a record whose size cannot be met by the bytes left in
// the input after its header, met while it is not yet due: the SDUs already
// handed out are still carried and delivered, and once the link would only
// wait for that record the run ends with the error its reading gives when due,
// however far off its timestamp. A well-formed record still waits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixtures.h"

namespace quillon::testing {
namespace {

const char kWaiting[] =
    "PACKET-DATA-AGENT: incorrect timing between RTP stream and simulation time scale\n";

// Everything the log holds after the last init line.
std::string run_part_of_log(const std::string& log) {
  const std::string last_init = "RADIO-LINK-AGENT: end initialization process\n";
  const std::size_t at = log.find(last_init);
  return at == std::string::npos ? log : log.substr(at + last_init.size());
}

ParameterFile acknowledged(bool fully_persistent) {
  ParameterFile parameters;
  parameters.acknowledged = "y";
  parameters.fully_persistent = fully_persistent ? "y" : "n";
  return parameters;
}

TEST(UnreadableRecordEndToEndTest, RunEndsOnceOnlyTheBrokenRecordIsLeftToWaitFor) {
  // Frames of 80 pattern bytes (640 bits, 10 ms), 78 bytes of room; a packet
  // of 40 bytes is an SDU of 32 bytes.
  std::string two_hits(800, '\0');
  two_hits[0] = '\xff';    // the frame sent at 0 ms
  two_hits[240] = '\xff';  // the frame sent at 30 ms
  const std::string two_packets = rtp_packets({{40, 0}, {40, 20}});
  struct Case {
    const char* name;
    ParameterFile parameters;
    std::vector<std::string> args;
    std::string pattern;
    std::optional<std::string> input;  // nothing: the parameter file is the input
    std::string error;
    std::string run_log;
    std::string output;
  };
  const Case cases[] = {
      {"a lone header of size 40 due at 16,800,000 ms", {}, {}, std::string(100, '\0'),
       rtp_record(40, 16'800'000, ""),
       "!!error in module PACKET-DATA-AGENT: could not read 40 data bytes from file input.rtp\n",
       kWaiting, ""},
      // "Para" read as the size and "mete" as a timestamp of 1,702,126,957 ms.
      {"the parameter file given as the input", {}, {"-i", "params.txt"}, std::string(100, '\0'),
       std::nullopt,
       "!!error in module PACKET-DATA-AGENT: could not read 1634885968 data bytes from file "
       "params.txt\n",
       kWaiting, ""},
      // Both packets' first frames are hit; each is resent and delivered, the
      // second while the broken record already waits, before the run ends.
      {"frames handed out are resent and delivered first", acknowledged(false), {}, two_hits,
       two_packets + rtp_record(100, 1000, std::string(10, 'x')),
       "!!error in module PACKET-DATA-AGENT: could not read 100 data bytes from file input.rtp\n",
       std::string(kWaiting) +
           "RADIO-LINK-AGENT: not enough data available for transmission at the moment - perform "
           "(virtual) stuffing on frame at time 0\n" +
           kWaiting +
           "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending "
           "dummy frame at time 10\n" +
           kWaiting +
           "RADIO-LINK-AGENT: not enough data available for transmission at the moment - perform "
           "(virtual) stuffing on frame at time 30\n" +
           kWaiting +
           "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending "
           "dummy frame at time 40\n" +
           kWaiting,
       rtp_packets({{40, 30}, {40, 60}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string parameter_text = c.parameters.text();
    dir.write("params.txt", parameter_text);
    dir.write("pattern.bin", c.pattern);
    if (c.input) dir.write("input.rtp", *c.input);
    std::vector<std::string> args{"params.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_quillon(dir, args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run_part_of_log(dir.read("log.txt").value_or("")), c.run_log);
    EXPECT_EQ(dir.read("output.rtp"), c.output);
    EXPECT_EQ(dir.read("statistics.txt"), "");
    EXPECT_EQ(dir.read("data.txt"), std::nullopt);
    EXPECT_EQ(dir.read("params.txt"), parameter_text);
  }
}

TEST(UnreadableRecordEndToEndTest, RecordWhoseSizeIsJustMetStillWaitsForItsTime) {
  ScratchDir dir;
  dir.write("params.txt", ParameterFile().text());
  dir.write("pattern.bin", std::string(100, '\0'));
  dir.write("input.rtp", rtp_packets({{40, 0}, {40, 100}}));
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("output.rtp"), rtp_packets({{40, 10}, {40, 110}}));
}

TEST(UnreadableRecordEndToEndTest, HopelessQueueWhileTheBrokenRecordWaitsIsCaughtAsEndlessArq) {
  // Every frame is hit and fully-persistent ARQ resends the first packet's
  // frame for ever, while dummy frames wait for the broken record between the
  // resends: nothing changes but the pattern position, so the run ends after
  // 4 * 100 / 20 = 20 idle passes instead of running to the clock's limit.
  ScratchDir dir;
  ParameterFile parameters = acknowledged(true);
  parameters.max_retransmissions = std::nullopt;
  dir.write("params.txt", parameters.text());
  dir.write("pattern.bin", std::string(100, '\x01'));
  dir.write("input.rtp", rtp_packets({{40, 0}}) + rtp_record(40, 2'000'000'000, ""));
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err,
            "!!error in module RADIO-LINK-AGENT: the frames waiting for retransmission can never "
            "pass the error pattern - fully-persistent ARQ cannot finish the run\n");
  EXPECT_EQ(dir.read("output.rtp"), "");
  EXPECT_EQ(dir.read("statistics.txt"), "");
}

}  // namespace
}  // namespace quillon::testing
