// SPDX-License-Identifier: GPL-3.0-or-later
// Complete simulations of the real binary on small fixtures, in both modes and
// both system types: log report, the three statistics blocks, the console
// report, "data.txt" and the output RTP stream, each byte for byte. Every
// expected count below is worked out by hand in the comments of its case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace quillon::testing {
namespace {

// A run of 320-bit frames at 32 kbit/s (one frame per 10 ms) over an
// error-free pattern, reading `input`; returns the run's parameter file.
ParameterFile write_one_frame_run(const ScratchDir& dir, const std::string& input) {
  ParameterFile parameters;
  parameters.bitrate = "32";
  parameters.frame_size = "320";
  dir.write("params.txt", parameters.text());
  dir.write("pattern.bin", std::string(40, '\0'));
  dir.write("input.rtp", input);
  return parameters;
}

std::string printed(const char* conversion, double value) {
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, conversion, value);
  std::string s = text;
  // Exponents are written with three digits.
  const std::size_t e = s.find('e');
  if (e != std::string::npos && s.size() - e == 4) s.insert(e + 2, "0");
  return s;
}

std::string count(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
  return text;
}

double divide(std::int64_t a, std::int64_t b) {
  return static_cast<double>(a) / static_cast<double>(b);
}

const std::string kDashes = std::string(76, '-') + "\n";

struct Expected {
  // loss generator
  std::int64_t bits = 0, bit_errors = 0, frames = 0, frame_errors = 0;
  // packet data agent
  std::int64_t packets = 0, lost = 0, delivered_bytes = 0, delivered_packets = 0, last_event_ms = 0;
  // radio link agent
  std::int64_t retransmissions = 0, dummies = 0, correct_bits = 0, time_ms = 0;

  std::string statistics() const {
    const std::int64_t bits_with = 8 * delivered_bytes;
    const std::int64_t bits_without = bits_with - 96 * delivered_packets;
    return kDashes + "LOSS-GENERATOR: Statistics:\n\n" +
           "total number of bits transmitted:      " + count(bits) + "\n" +
           "number of erroneous bits:              " + count(bit_errors) + "\n" +
           "bit error rate:                      " + printed("%e", divide(bit_errors, bits)) + "\n\n" +
           "total number of frames transmitted:    " + count(frames) + "\n" +
           "number of erroneous frames:            " + count(frame_errors) + "\n" +
           "frame error rate:                    " + printed("%e", divide(frame_errors, frames)) + "\n" +
           kDashes + "PACKET-DATA-AGENT: Statistics:\n\n" +
           "total number of RTP packets transmitted:      " + count(packets) + "\n" +
           "number of lost RTP packets:                   " + count(lost) + "\n" +
           "packet loss rate:                             " + printed("%e", divide(lost, packets)) + "\n\n" +
           "effective bitrate (including RTP header):      " +
           printed("%f", divide(bits_with, last_event_ms)) + " kbit/s\n" +
           "effective net bitrate (excluding RTP header):  " +
           printed("%f", divide(bits_without, last_event_ms)) + " kbit/s\n" +
           kDashes + "RADIO-LINK-AGENT: Statistics:\n\n" +
           "total number of radio link frames transmitted:  " + count(frames) + "\n" +
           "number of retransmissions:                      " + count(retransmissions) + "\n" +
           "number of dummy frames:                         " + count(dummies) + "\n\n" +
           "total bitrate (including radio link header):                " +
           printed("%f", divide(320 * frames, time_ms)) + " kbit/s\n" +
           "total net bitrate (excluding radio link header):            " +
           printed("%f", divide(304 * frames, time_ms)) + " kbit/s\n" +
           "effective net bitrate (including only correct data bits):   " +
           printed("%f", divide(correct_bits, time_ms)) + " kbit/s\n" +
           kDashes + "total simulation time: " + std::to_string(time_ms) + " ms\n" + kDashes;
  }

  std::string console() const {
    return "-------------------- 3GPP Simulation Report ------------------------------\n"
           "total number of RTP packets transmitted:       " + count(packets) + "\n" +
           "number of lost RTP packets:                    " + count(lost) + "\n" +
           "packet loss rate:                              " + printed("%e", divide(lost, packets)) +
           "\n\n";
  }

  std::string summary() const {
    return std::to_string(bits) + "\t" + printed("%e", divide(lost, packets)) + "\t" +
           std::to_string(time_ms) + "\t";
  }
};

std::string packet_bytes(int index, std::int32_t size) {
  std::string bytes;
  for (std::int32_t j = 0; j < size; ++j) bytes.push_back(static_cast<char>((index * 31 + j) & 0xFF));
  return bytes;
}

struct Packet {
  std::int32_t size;
  std::int32_t timestamp;
};

struct Delivery {
  int packet;  // index into the input
  std::int32_t time_ms;
};

std::string init_log(const ParameterFile& p, std::size_t pattern_bytes, std::size_t input_bytes) {
  std::string log = driver_log_lines() +
                    "LOSS-GENERATOR: start initialization process\n"
                    "LOSS-GENERATOR: reading bit error pattern from binary file pattern.bin\n"
                    "LOSS-GENERATOR: bit error pattern is of length " +
                    std::to_string(pattern_bytes) + " bytes\n" +
                    "LOSS-GENERATOR: starting at byte 0 in the error pattern\n"
                    "LOSS-GENERATOR: end initialization process\n"
                    "PACKET-DATA-AGENT: start initialization process\n"
                    "PACKET-DATA-AGENT: reading RTP input stream from binary file input.rtp\n"
                    "PACKET-DATA-AGENT: input file is of size " +
                    std::to_string(input_bytes) + " bytes\n" +
                    "PACKET-DATA-AGENT: writing RTP output stream to binary file output.rtp\n"
                    "PACKET-DATA-AGENT: 3GPP/3GPP2 system type is " + p.system_type + "\n" +
                    "PACKET-DATA-AGENT: compressing each RTP/UDP/IP header to 3 bytes\n"
                    "PACKET-DATA-AGENT: adding 1 bytes of header info to each PDU\n"
                    "PACKET-DATA-AGENT: end initialization process\n"
                    "RADIO-LINK-AGENT: start initialization process\n"
                    "RADIO-LINK-AGENT: nominal radio bearer bitrate is 32 kbit/s\n"
                    "RADIO-LINK-AGENT: using radio link frames of size 320 bits\n"
                    "RADIO-LINK-AGENT: using a transmission time interval of 10 ms\n"
                    "RADIO-LINK-AGENT: adding 2 bytes of header info to each PDU\n";
  if (p.acknowledged == "n") {
    log += "RADIO-LINK-AGENT: operates in unacknowledged mode\n";
  } else if (p.fully_persistent == "y") {
    log += "RADIO-LINK-AGENT: operates in acknowledged mode\n"
           "RADIO-LINK-AGENT: ARQ is fully-persistent\n";
  } else {
    log += "RADIO-LINK-AGENT: operates in acknowledged mode\n"
           "RADIO-LINK-AGENT: maximum number of retransmissions per frame is limited to " +
           *p.max_retransmissions + "\n";
  }
  return log + "RADIO-LINK-AGENT: end initialization process\n";
}

// Lines of the run itself.
const std::string kNotYetStuffing =
    "PACKET-DATA-AGENT: incorrect timing between RTP stream and simulation time scale\n"
    "RADIO-LINK-AGENT: not enough data available for transmission at the moment - perform "
    "(virtual) stuffing on frame at time ";
const std::string kNotYetDummy =
    "PACKET-DATA-AGENT: incorrect timing between RTP stream and simulation time scale\n"
    "RADIO-LINK-AGENT: not enough data available for transmission at the moment - sending dummy "
    "frame at time ";
const std::string kEndStuffing =
    "PACKET-DATA-AGENT: end of input file input.rtp has been reached\n"
    "RADIO-LINK-AGENT: no more data available for transmission - perform (virtual) stuffing on "
    "frame at time ";
const std::string kEndAgain =
    "PACKET-DATA-AGENT: end of input file input.rtp has already been reached before\n";
const std::string kStillFull =
    kEndAgain +
    "RADIO-LINK-AGENT: no more data available for transmission - but retransmission buffer still "
    "full\n";
const std::string kTermination =
    kEndAgain + "RADIO-LINK-AGENT: no more data available for transmission - termination initiated\n";

struct RunCase {
  const char* name;
  std::string system_type;
  std::string acknowledged;
  std::string fully_persistent;
  std::vector<Packet> packets;
  std::vector<std::pair<std::size_t, unsigned char>> hits;  // pattern byte, value
  std::size_t pattern_bytes;
  std::string run_log;
  Expected expected;
  std::vector<Delivery> deliveries;
};

// Every case: 32 kbit/s, frames of 320 bits (40 pattern bytes each), a 2-byte
// link header (38 bytes of room), a 10 ms interval, compressed header 3 and
// agent header 1 (UMTS SDU = packet - 8 bytes).
std::vector<RunCase> run_cases() {
  std::vector<RunCase> cases;
  // P0 108 bytes (SDU 100) and P1 30 (SDU 22) at 0 ms, P2 20 (SDU 12) at 40 ms.
  // f0 P0 38 clean; f1 P0 38 hit; f2 P0 24 + P1 14; f3 P1 8, P2 not due:
  // stuffed at 30; f4 P2 12, end of input: stuffed at 40. P0 spoilt (discarded
  // at 30), P1 delivered at 40, P2 at 50. Correct bytes 38+38+8+12 = 96.
  cases.push_back({"unacknowledged UMTS",
                   "UMTS", "n", "n",
                   {{108, 0}, {30, 0}, {20, 40}},
                   {{50, 0x03}},
                   400,
                   kNotYetStuffing + "30\n" + kEndStuffing + "40\n" + kTermination,
                   {1600, 2, 5, 1, 3, 1, 50, 2, 50, 0, 0, 768, 50},
                   {{1, 40}, {2, 50}}});
  // The same in acknowledged mode: f1 is queued (due 30); f2 P0 24 + P1 14;
  // f3 resends f1 clean, so P0 completes at 40; f4 P1 8 + P2 12, end of input,
  // stuffed at 40; P1 and P2 delivered at 50. Correct bytes 38*3 + 20 = 134.
  cases.push_back({"acknowledged UMTS, at most 3 retransmissions",
                   "UMTS", "y", "n",
                   {{108, 0}, {30, 0}, {20, 40}},
                   {{50, 0x03}},
                   400,
                   kEndStuffing + "40\n" + kTermination,
                   {1600, 2, 5, 1, 3, 0, 158, 3, 50, 1, 0, 1072, 50},
                   {{0, 40}, {1, 50}, {2, 50}}});
  // CDMA-2000: P0 59 bytes: 1 + ceil(1.02 * 50) = 52; P1 20 bytes: 1 +
  // ceil(1.02 * 11) = 13. f0 P0 38 hit (8 bits), queued due 20; f1 P0 14 + P1
  // 13, end of input: stuffed at 10, clean: P1 complete but held behind P0;
  // f2 resends f0, hit (1 bit): queued again, due 40; f3 dummy (queue still
  // full); f4 resends f0 clean: P0 then P1 delivered at 50. Correct bytes 27+38.
  cases.push_back({"acknowledged CDMA-2000, fully persistent, held SDU",
                   "CDMA-2000", "y", "y",
                   {{59, 0}, {20, 0}},
                   {{0, 0xFF}, {85, 0x01}},
                   200,
                   kEndStuffing + "10\n" + kStillFull + kTermination,
                   {1600, 9, 5, 2, 2, 0, 79, 2, 50, 2, 1, 520, 50},
                   {{0, 50}, {1, 50}}});
  // CDMA-2000 unacknowledged, the packet due at 15 ms: P0 30 bytes:
  // 1 + ceil(1.02 * 21) = 23. f0 and f1 dummies (f0 hit), f2 P0 23, stuffed at
  // 20, delivered at 30.
  cases.push_back({"unacknowledged CDMA-2000, first packet later than 0 ms",
                   "CDMA-2000", "n", "y",
                   {{30, 15}},
                   {{5, 0x01}},
                   120,
                   kNotYetDummy + "0\n" + kNotYetDummy + "10\n" + kEndStuffing + "20\n" +
                       kTermination,
                   {960, 1, 3, 1, 1, 0, 30, 1, 30, 0, 2, 184, 30},
                   {{0, 30}}});
  // A 46-byte packet (SDU A, 38 bytes: fills f0 exactly) at 0 ms, an 18-byte
  // one (SDU B, 10 bytes) at 10 ms. f0 A, hit, queued (due 20); f1 B, end of
  // input: stuffed at 10, clean: B complete but held behind A; f2 resends f0
  // clean: A, then B, delivered at 30.
  cases.push_back({"acknowledged, a later SDU completes first and waits",
                   "UMTS", "y", "n",
                   {{46, 0}, {18, 10}},
                   {{0, 0x01}},
                   120,
                   kEndStuffing + "10\n" + kTermination,
                   {960, 1, 3, 1, 2, 0, 64, 2, 30, 1, 0, 384, 30},
                   {{0, 30}, {1, 30}}});
  // A pattern that hits every frame with at most 3 retransmissions: the packet
  // is sent four times (at 0, 20, 40 and 60 ms) with dummies between, and lost.
  cases.push_back({"acknowledged, every frame hit, given up",
                   "UMTS", "y", "n",
                   {{18, 0}},
                   {{0, 0x01}},
                   1,
                   kEndStuffing + "0\n" + kStillFull + kStillFull + kStillFull + kTermination,
                   {2240, 280, 7, 7, 1, 1, 0, 0, 70, 3, 3, 0, 70},
                   {}});
  return cases;
}

TEST(SimulationEndToEndTest, CompleteRunsLeaveExactlyTheExpectedFiles) {
  for (const RunCase& c : run_cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ParameterFile parameters;
    parameters.system_type = c.system_type;
    parameters.bitrate = "32";
    parameters.frame_size = "320";
    parameters.acknowledged = c.acknowledged;
    parameters.fully_persistent = c.fully_persistent;
    std::string input;
    for (std::size_t i = 0; i < c.packets.size(); ++i) {
      input += rtp_record(c.packets[i].size, c.packets[i].timestamp,
                          packet_bytes(static_cast<int>(i), c.packets[i].size));
    }
    std::string pattern(c.pattern_bytes, '\0');
    for (const auto& [at, value] : c.hits) pattern[at] = static_cast<char>(value);
    std::string output;
    for (const Delivery& d : c.deliveries) {
      output += rtp_record(c.packets[d.packet].size, d.time_ms,
                           packet_bytes(d.packet, c.packets[d.packet].size));
    }
    dir.write("params.txt", parameters.text());
    dir.write("pattern.bin", pattern);
    dir.write("input.rtp", input);

    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.expected.console());
    EXPECT_EQ(dir.read("log.txt"), init_log(parameters, pattern.size(), input.size()) + c.run_log);
    EXPECT_EQ(dir.read("statistics.txt"), c.expected.statistics());
    EXPECT_EQ(dir.read("output.rtp"), output);
    EXPECT_EQ(dir.read("data.txt"), c.expected.summary());
    EXPECT_EQ(dir.files().size(), 7u);  // the three inputs and four files written
  }
}

// Each complete run appends its three values (bits, packet loss rate, time) to
// data.txt, on one line with what is there already.
TEST(SimulationEndToEndTest, CompleteRunsAppendThreeValuesEachToTheSummaryFile) {
  const struct {
    const char* name;
    std::optional<std::string> before;  // data.txt before the runs; nothing: no file
    int runs;
    std::string after;
  } cases[] = {
      {"one run, no summary file yet", std::nullopt, 1, "320\t0.000000e+000\t10\t"},
      {"two runs", std::nullopt, 2, "320\t0.000000e+000\t10\t320\t0.000000e+000\t10\t"},
      {"after values already there", "1\t2.000000e+000\t3\t", 1, "1\t2.000000e+000\t3\t320\t0.000000e+000\t10\t"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_one_frame_run(dir, rtp_stream({{20, 0, ""}}));
    if (c.before) dir.write("data.txt", *c.before);
    for (int i = 0; i < c.runs; ++i) EXPECT_EQ(run_quillon(dir, {"params.txt"}).exit_status, 0) << c.name;
    EXPECT_EQ(dir.read("data.txt"), c.after) << c.name;  // 320 bits, no packet lost, 10 ms
  }
}

// An input shorter than one record header ends the run before its first frame:
// every rate divides 0 by 0 and prints as nan, in the statistics, on the
// console and in data.txt.
TEST(SimulationEndToEndTest, RunEndingBeforeItsFirstFramePrintsNotANumber) {
  for (const std::string input : {"\x01", "\x01\x02", "\x01\x01\x01"}) {
    SCOPED_TRACE(input.size());
    ScratchDir dir;
    const ParameterFile parameters = write_one_frame_run(dir, input);
    const RunResult run = run_quillon(dir, {"params.txt"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Expected{}.console());
    EXPECT_EQ(dir.read("log.txt"),
              init_log(parameters, 40, input.size()) +
                  "PACKET-DATA-AGENT: end of input file input.rtp has been reached\n"
                  "RADIO-LINK-AGENT: no more data available for transmission - termination "
                  "initiated\n");
    const std::string statistics = dir.read("statistics.txt").value_or("");
    EXPECT_EQ(statistics, Expected{}.statistics());
    for (const char* line : {"bit error rate:                      nan\n",
                             "frame error rate:                    nan\n",
                             "packet loss rate:                             nan\n",
                             "effective net bitrate (excluding RTP header):  nan kbit/s\n",
                             "total bitrate (including radio link header):                nan kbit/s\n"}) {
      EXPECT_NE(statistics.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(dir.read("data.txt"), "0\tnan\t0\t");
    EXPECT_EQ(dir.read("output.rtp"), "");
  }
}

}  // namespace
}  // namespace quillon::testing
