// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the packet data agent in the real binary: its section's
// errors and the files left behind, the -i and -o overrides, the guard on the
// run's inputs, its statistics block, console report and summary value, and
// the exit status decided by the output stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/packet_fixtures.h"

namespace quillon::testing {
namespace {

// Runs the whole program in a fresh scratch directory for each case and judges it by what can be
// seen from outside: exit status, standard output and error, and the files it leaves. write_run
// lays out the parameter, pattern and input files, and run_quillon then starts the program there.
// The expected log is built in full by init_log and cut with first_lines to the point where a run
// should have stopped. For runs that complete, agent_block cuts this agent's part out of the
// shared statistics file.
const std::string kModule = "PACKET-DATA-AGENT";

// Three 40-byte packets due at 0, 20 and 40 ms; each fits one 10 ms frame of
// the default settings, so they are delivered at 10, 30 and 50 ms.
const std::string kThreePackets = rtp_packets({{40, 0}, {40, 20}, {40, 40}});

// The input is always written as input.rtp, whatever name the parameters give. A test that uses
// another name passes std::nullopt and makes its own file, or leaves it missing.
void write_run(const ScratchDir& dir, const ParameterFile& parameters,
               const std::optional<std::string>& input = kThreePackets) {
  dir.write("params.txt", parameters.text());
  dir.write("pattern.bin", std::string(100, '\0'));
  // Tests whether a string was given, not whether it has content: an empty string creates an empty
  // input.rtp.
  if (input) dir.write("input.rtp", *input);
}

// The header sizes 3 and 1 are fixed in the text. Cases that change them still fit, because their
// runs stop before the line that would show the changed value.
std::string init_log(const std::string& input, std::size_t input_bytes, const std::string& output,
                     const std::string& system_type = "UMTS") {
  return "PACKET-DATA-AGENT: start initialization process\n"
         "PACKET-DATA-AGENT: reading RTP input stream from binary file " + input + "\n" +
         "PACKET-DATA-AGENT: input file is of size " + std::to_string(input_bytes) + " bytes\n" +
         "PACKET-DATA-AGENT: writing RTP output stream to binary file " + output + "\n" +
         "PACKET-DATA-AGENT: 3GPP/3GPP2 system type is " + system_type + "\n" +
         "PACKET-DATA-AGENT: compressing each RTP/UDP/IP header to 3 bytes\n"
         "PACKET-DATA-AGENT: adding 1 bytes of header info to each PDU\n"
         "PACKET-DATA-AGENT: end initialization process\n";
}

// The first `count` lines of `text`.
std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  // After each round, end stands just past a newline. With fewer lines than asked for it becomes
  // npos, and substr then returns the whole text.
  for (int i = 0; i < count && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return text.substr(0, end);
}

// The cases follow the order of the checks in init, so the number of log lines grows from 1 to 6.
// The output file exists from the system type cases on, because init opens it just before that
// check.
TEST(PacketDataAgentEndToEndTest, EachInitErrorEndsTheRunAndLeavesTheOutputOnlyOnceOpened) {
  struct Case {
    const char* name;
    ParameterFile parameters;
    std::optional<std::string> input;
    std::string error;
    int agent_log_lines;  // lines of init_log("input.rtp", ...) written before the error
    bool output_exists;
  };
  // Starts from the default parameters and applies one change, so that each case has a single
  // cause for its error.
  const auto with = [](auto change) {
    ParameterFile parameters;
    change(parameters);
    return parameters;
  };
  const std::string prefix = "!!error in module PACKET-DATA-AGENT: ";
  const Case cases[] = {
      {"input missing", {}, std::nullopt, prefix + "couldn't open file input.rtp \n", 1, false},
      {"input empty", {}, "", prefix + "input file input.rtp is empty\n", 2, false},
      {"input is a directory", with([](ParameterFile& p) { p.input = "."; }), std::nullopt,
       prefix + "couldn't open file . \n", 1, false},
      {"output in a missing directory", with([](ParameterFile& p) { p.output = "none/out.rtp"; }),
       kThreePackets, prefix + "couldn't open file none/out.rtp for writing\n", 3, false},
      {"system type in lower case", with([](ParameterFile& p) { p.system_type = "umts"; }),
       kThreePackets, prefix + "illegal 3GPP/3GPP2 system type umts\n", 4, true},
      {"system type without hyphen", with([](ParameterFile& p) { p.system_type = "CDMA2000"; }),
       kThreePackets, prefix + "illegal 3GPP/3GPP2 system type CDMA2000\n", 4, true},
      {"compressed header 0", with([](ParameterFile& p) { p.compressed_header = "0"; }),
       kThreePackets, prefix + "illegal value 0 for the compressed RTP/UDP/IP header size\n", 5,
       true},
      {"compressed header negative", with([](ParameterFile& p) { p.compressed_header = "-4"; }),
       kThreePackets, prefix + "illegal value -4 for the compressed RTP/UDP/IP header size\n", 5,
       true},
      {"compressed header not a number", with([](ParameterFile& p) { p.compressed_header = "x"; }),
       kThreePackets, prefix + "illegal value 0 for the compressed RTP/UDP/IP header size\n", 5,
       true},
      {"agent header 0", with([](ParameterFile& p) { p.agent_header = "0"; }), kThreePackets,
       prefix + "illegal value 0 for the packet agent header size\n", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_run(dir, c.parameters, c.input);
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    const std::string input_name = c.parameters.input;
    const std::string output_name = c.parameters.output;
    // Where the input is missing, the size 0 put into the expected log is never compared: the text
    // is cut off before the size line.
    EXPECT_EQ(log_lines_of(*dir.read("log.txt"), kModule),
              first_lines(init_log(input_name, c.input ? c.input->size() : 0, output_name),
                          c.agent_log_lines));
    // A run that fails in init leaves the statistics file created but empty, and no summary file
    // at all.
    EXPECT_EQ(dir.read("statistics.txt"), "");
    EXPECT_EQ(dir.read("data.txt"), std::nullopt);
    EXPECT_EQ(dir.read(output_name), c.output_exists ? std::optional<std::string>("")
                                                     : std::nullopt);
    // A failed run must leave the input's bytes as they were.
    if (c.input) {
      EXPECT_EQ(dir.read("input.rtp"), c.input);
    }
  }
}

// A FIFO can be opened but not seeked, so the failure falls between opening the input and opening
// the output.
TEST(PacketDataAgentEndToEndTest, InputThatCannotBeMeasuredEndsTheRunBeforeTheOutput) {
  ScratchDir dir;
  ParameterFile parameters;
  parameters.input = "stream.fifo";
  write_run(dir, parameters, std::nullopt);
  const std::string fifo = dir.path_of("stream.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, so that quillon's open for reading does not wait.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const RunResult run = run_quillon(dir, {"params.txt"});
  ::close(writer);
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err,
            "!!error in module PACKET-DATA-AGENT: can't fseek to end of file stream.fifo\n");
  // Only two lines are expected, start and reading, since the size line follows a successful
  // measurement. The size 0 passed here is therefore not compared.
  EXPECT_EQ(log_lines_of(*dir.read("log.txt"), kModule),
            first_lines(init_log("stream.fifo", 0, "output.rtp"), 2));
  // No output file may appear, because the input is measured first.
  EXPECT_EQ(dir.read("output.rtp"), std::nullopt);
}

// The parameter file names an input that does not exist and an output that must not appear, so the
// run can succeed only if both overrides take effect.
TEST(PacketDataAgentEndToEndTest, OverridesReplaceTheNamesWhileTheirLinesAreStillRead) {
  ScratchDir dir;
  ParameterFile parameters;
  parameters.input = "absent.rtp";
  parameters.output = "unused.rtp";
  parameters.system_type = "CDMA-2000";
  write_run(dir, parameters, std::nullopt);
  dir.write("other.rtp", kThreePackets);
  const RunResult run = run_quillon(dir, {"params.txt", "-i", "other.rtp", "-o", "result.rtp"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The eight lines are the whole of init's log; whatever the agent logs during the run comes
  // after them.
  EXPECT_EQ(first_lines(log_lines_of(*dir.read("log.txt"), kModule), 8),
            init_log("other.rtp", kThreePackets.size(), "result.rtp", "CDMA-2000"));
  // The scaling does not delay these packets: 3 + 28 = 31 bytes become 32, and the agent header
  // makes 33, which still fits one frame.
  EXPECT_EQ(dir.read("result.rtp"), rtp_packets({{40, 10}, {40, 30}, {40, 50}}));
  EXPECT_EQ(dir.read("unused.rtp"), std::nullopt);
  EXPECT_EQ(dir.read("absent.rtp"), std::nullopt);
}

const char kStatisticsRule[] =
    "----------------------------------------------------------------------------\n";

// The packet data agent's block: from its heading to the next rule.
std::string agent_block(const std::string& statistics) {
  // The rule and the name are searched for together, so that the name elsewhere in the file is not
  // taken for the heading.
  const std::size_t start = statistics.find(std::string(kStatisticsRule) + kModule);
  if (start == std::string::npos) return "";
  // Starting one character on passes over the block's own rule. If no other rule follows, the
  // length becomes very large and substr stops at the end of the text.
  const std::size_t end = statistics.find(kStatisticsRule, start + 1);
  return statistics.substr(start, end - start);
}

TEST(PacketDataAgentEndToEndTest, CompleteRunWritesBlockReportSummaryAndOutput) {
  ScratchDir dir;
  write_run(dir, {});
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  // Compared in full, since the console report pads its columns differently from the statistics
  // block. The exponent has three digits, where the C library's own %e would write two.
  EXPECT_EQ(run.out,
            "-------------------- 3GPP Simulation Report ------------------------------\n"
            "total number of RTP packets transmitted:                3\n"
            "number of lost RTP packets:                             0\n"
            "packet loss rate:                              0.000000e+000\n"
            "\n");
  // 3 x 320 bits and 3 x 224 net bits, the last delivered at 50 ms.
  EXPECT_EQ(agent_block(*dir.read("statistics.txt")),
            std::string(kStatisticsRule) +
                "PACKET-DATA-AGENT: Statistics:\n"
                "\n"
                "total number of RTP packets transmitted:               3\n"
                "number of lost RTP packets:                            0\n"
                "packet loss rate:                             0.000000e+000\n"
                "\n"
                "effective bitrate (including RTP header):      19.200000 kbit/s\n"
                "effective net bitrate (excluding RTP header):  13.440000 kbit/s\n");
  const std::string summary = *dir.read("data.txt");
  // The tabs on both sides show that the loss rate stands as a field of its own among the other
  // values.
  EXPECT_NE(summary.find("\t0.000000e+000\t"), std::string::npos) << summary;
  EXPECT_EQ(dir.read("output.rtp"), rtp_packets({{40, 10}, {40, 30}, {40, 50}}));
}

// The packets of 12 and 3 bytes each give one line on standard error, while the one of 13 has a
// single data byte and gives none. The run still succeeds.
TEST(PacketDataAgentEndToEndTest, PacketsWithoutDataPartAreReportedAndCarried) {
  ScratchDir dir;
  write_run(dir, {}, rtp_packets({{12, 0}, {13, 0}, {3, 0}}));
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err,
            "!!error in module PACKET-DATA-AGENT: RTP packet does not contain any data part\n"
            "!!error in module PACKET-DATA-AGENT: RTP packet does not contain any data part\n");
  const std::string output = *dir.read("output.rtp");
  // Every packet is written with its full size behind an 8-byte record header, 52 bytes in all.
  EXPECT_EQ(output.size(), (8 + 12) + (8 + 13) + (8 + 3u));
}

TEST(PacketDataAgentEndToEndTest, PacketBrokenOffEndsTheRunKeepingTheDelivered) {
  ScratchDir dir;
  const std::string input = rtp_packets({{40, 0}, {40, 30}});
  // Takes the last byte off the second packet, leaving 39 of its 40 data bytes.
  write_run(dir, {}, input.substr(0, input.size() - 1));
  const RunResult run = run_quillon(dir, {"params.txt"});
  EXPECT_EQ(run.exit_status, 255);
  // The text is the same whether the run ends while the record is waiting or when its data is
  // read, so the test does not depend on which of the two happens.
  EXPECT_EQ(run.err,
            "!!error in module PACKET-DATA-AGENT: could not read 40 data bytes from file "
            "input.rtp\n");
  // The packet delivered at 10 ms must be in the file although the run ended with an error.
  EXPECT_EQ(dir.read("output.rtp"), rtp_packets({{40, 10}}));
  EXPECT_EQ(dir.read("statistics.txt"), "");
  EXPECT_EQ(dir.read("data.txt"), std::nullopt);
  const std::string agent_log = log_lines_of(*dir.read("log.txt"), kModule);
  // Shows that the cut-off record was met before it was due and made to wait first.
  EXPECT_NE(agent_log.find("incorrect timing between RTP stream and simulation time scale\n"),
            std::string::npos);
}

// The three records come to 144 bytes, few enough to stay in the stream buffer, so the full device
// is noticed only when the stream is closed. By then the reports are written, and only the exit
// status and the error line differ from a good run.
TEST(PacketDataAgentEndToEndTest, OutputThatCannotBeWrittenOutAtTheCloseFailsTheRun) {
  ScratchDir dir;
  write_run(dir, {});
  if (!make_full_device(dir, "full")) {
    GTEST_SKIP() << "a device of the test's own needs root";
  }
  const RunResult run = run_quillon(dir, {"params.txt", "-o", "full"});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "!!error in module PACKET-DATA-AGENT: couldn't write file full\n");
  // Everything else of a complete run is there.
  EXPECT_NE(run.out.find("total number of RTP packets transmitted:                3\n"),
            std::string::npos);
  EXPECT_NE(agent_block(*dir.read("statistics.txt")).find("19.200000 kbit/s"), std::string::npos);
  EXPECT_NE(dir.read("statistics.txt")->find("RADIO-LINK-AGENT: Statistics:"), std::string::npos);
  EXPECT_NE(dir.read("data.txt")->find("\t0.000000e+000\t"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
