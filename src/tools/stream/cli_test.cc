// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end tests of the quillon-stream binary, each in a fresh temporary
// directory with fixtures the test writes itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/rtp/rtp_records.h"
#include "tools/rtp/rtp_header.h"

namespace quillon::stream {
namespace {

using rtp::testing::bytes_of;
using rtp::testing::copy_record;
using rtp::testing::raw_record;
using rtp::testing::read_stream;
using rtp::testing::rtp_record;
using rtp::testing::rtpdump_packet;
using rtp::testing::write_stream;

// Whether `program` is an executable file in a directory of PATH.
bool installed(const std::string& program) {
  // getenv gives null when PATH is unset; the empty string then yields no directories and the
  // answer is false.
  const char* path = std::getenv("PATH");
  std::istringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (::access((directory + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Each case in a fresh scratch directory (see support/e2e.h).
class StreamToolCliTest : public ::testing::Test {
 protected:
  struct RunResult {
    int status;
    std::string out;
    std::string err;
  };

  // Runs quillon-stream with `arguments` (one line: quillon::testing::words).
  RunResult Run(const std::string& arguments) {
    return Program(quillon::testing::program_path("quillon-stream"), quillon::testing::words(arguments));
  }
  // Runs any program (a path, or a name on PATH) in the scratch directory.
  RunResult Program(const std::string& program, const std::vector<std::string>& arguments) {
    // The program is its own first argument, as argv[0] has to be.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const quillon::testing::RunResult result = quillon::testing::run_program(dir_, argv);
    return {result.exit_status, result.out, result.err};
  }

  // Full path for the test's own reads and writes. Commands passed to Run use bare names instead,
  // because the child process runs inside the scratch directory.
  std::string File(const std::string& name) const { return dir_.path_of(name); }
  std::string Slurp(const std::string& path) const {
    // Takes a path made by File(): the directory and the slash after it are cut off by length,
    // without a check that they are there. A read that yields no value becomes an empty string, so
    // the callers check the exit status of the command first.
    return dir_.read(path.substr(dir_.path().size() + 1)).value_or("");
  }
  void WriteBytes(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }
  // Every name in the scratch directory, to catch leftover or partial files.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, and callers compare the result with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  void ExpectSameRecords(const std::string& a, const std::string& b) {
    const std::vector<RtpRecord> first = read_stream(File(a));
    const std::vector<RtpRecord> second = read_stream(File(b));
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT here leaves only
    // this helper; the calling test carries on, with the failure recorded.
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(first[i].timestamp_ms, second[i].timestamp_ms) << i;
      EXPECT_EQ(bytes_of(first[i]), bytes_of(second[i])) << i;
    }
  }

  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
  quillon::testing::ScratchDir dir_;
};

TEST_F(StreamToolCliTest, EverySubcommandHasHelpAndTheProgramAVersion) {
  for (const char* subcommand : {"info", "dump", "compare", "synth", "retime", "from-pcap",
                                 "to-pcap", "from-rtpdump", "to-rtpdump", "send", "receive"}) {
    const RunResult result = Run(std::string(subcommand) + " --help");
    EXPECT_EQ(result.status, 0) << subcommand;
    EXPECT_NE(result.out.find(subcommand), std::string::npos) << subcommand;
    EXPECT_EQ(result.err, "") << subcommand;
  }
  const RunResult version = Run("--version");
  EXPECT_EQ(version.status, 0);
  // QUILLON_VERSION is joined to its neighbours by literal concatenation, so the build must define
  // it as a quoted string.
  EXPECT_TRUE(version.out.starts_with("quillon-stream " QUILLON_VERSION "\n")) << version.out;
}

TEST_F(StreamToolCliTest, UsageErrorsGoToStderrWithAFailingStatus) {
  // In order: no subcommand, an unknown one, a missing file argument, an unknown profile, an MTU
  // no larger than the 12-byte RTP header, and an address whose first part exceeds 255.
  for (const char* arguments : {"", "frobnicate", "info", "synth --profile opera -o x",
                                "synth -o x --mtu 12", "to-pcap a -o b --src 300.1.1.1"}) {
    const RunResult result = Run(arguments);
    EXPECT_NE(result.status, 0) << arguments;
    EXPECT_EQ(result.out, "") << arguments;
    EXPECT_NE(result.err, "") << arguments;
  }
  // Several of the commands name an output with -o; a usage error must be found before that file
  // is created.
  EXPECT_TRUE(Files().empty());
}

TEST_F(StreamToolCliTest, SynthesizedAudioShowsInInfoAndDump) {
  // The audio profile sends a 43-byte packet every 20 ms. One second is 50 packets and 50 * 43 =
  // 2150 bytes, and the duration runs from the first packet to the last: 49 * 20 = 980 ms.
  ASSERT_EQ(Run("synth --profile audio --seconds 1 --seed 7 --ssrc 0x1234abcd -o a.rtp").status, 0);
  const RunResult info = Run("info a.rtp");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("packets:               50\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("total bytes:           2150\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("duration ms:           980\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("timestamps decrease:   no\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("0x1234abcd: 50 packets, 0 sequence gaps"), std::string::npos);

  const RunResult json = Run("info --json a.rtp");
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the JSON open.
  EXPECT_EQ(json.out.rfind("{\"packets\":50,\"total_bytes\":2150,", 0), 0u) << json.out;

  const RunResult dump = Run("dump --csv a.rtp");
  ASSERT_EQ(dump.status, 0);
  // One heading line and 50 packet lines.
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 51);
  EXPECT_NE(dump.out.find("\n0,43,0,2,1,97,"), std::string::npos) << dump.out.substr(0, 200);
  EXPECT_NE(dump.out.find(",305441741\n"), std::string::npos);  // the SSRC in decimal

  // The same seed gives the same file.
  ASSERT_EQ(Run("synth --profile audio --seconds 1 --seed 7 --ssrc 0x1234abcd -o b.rtp").status, 0);
  // Compares whole files, record times included, so synth must draw on nothing but its arguments.
  EXPECT_EQ(Slurp(File("a.rtp")), Slurp(File("b.rtp")));
}

TEST_F(StreamToolCliTest, BrokenStreamFilesAreReportedAndLeaveNoOutput) {
  // A good record of 40 bytes comes first, so every error names record 1.
  write_stream(File("good.rtp"), [] {
    std::vector<RtpRecord> records;
    records.push_back(rtp_record({}, 0));
    return records;
  }());
  const std::string good = Slurp(File("good.rtp"));
  // Only its bytes are needed from here on; left in place, it would show up in the Files() checks
  // below.
  std::filesystem::remove(File("good.rtp"));
  // A record is a 4-byte little-endian size, a 4-byte timestamp and then the packet. The last case
  // announces 0x0a = 10 packet bytes but supplies three. The explicit lengths are needed because a
  // std::string built from a plain literal would end at the first zero byte.
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"size of zero", std::string(8, '\0'), "illegal packet size 0 (must be 1 or more)"},
      {"negative size", std::string("\xff\xff\xff\xff\0\0\0\0", 8), "illegal packet size -1 (must be 1 or more)"},
      {"truncated timestamp", std::string("\x01\0\0\0\0\0", 6),
       "truncated record: the timestamp field is incomplete"},
      {"truncated packet", std::string("\x0a\0\0\0\0\0\0\0abc", 11),
       "truncated record: fewer than 10 packet bytes follow"},
  };
  for (const Case& c : cases) {
    WriteBytes("bad.rtp", good + c.bytes);
    // Covers subcommands that only read and ones that also write. Compare gets the broken file on
    // both sides, so the message is the same whichever input it reads first.
    for (const char* command : {"info bad.rtp", "dump bad.rtp", "retime bad.rtp -o out.rtp",
                                "to-pcap bad.rtp -o out.pcap", "to-rtpdump bad.rtp -o out.dump",
                                "compare bad.rtp bad.rtp"}) {
      const RunResult result = Run(command);
      EXPECT_EQ(result.status, 1) << c.name << ": " << command;
      EXPECT_EQ(result.err, std::string("quillon-stream: error: bad.rtp: record 1 at byte 40: ") +
                                c.expected + "\n")
          << c.name << ": " << command;
      // The first record is good, so a converter may already have written something when the error
      // comes. The exact list catches both a partial output and a leftover temporary file.
      EXPECT_EQ(Files(), std::vector<std::string>{"bad.rtp"}) << c.name << ": " << command;
    }
  }
  const RunResult missing = Run("info nothing.rtp");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quillon-stream: error: cannot open nothing.rtp: No such file or directory\n");
}

TEST_F(StreamToolCliTest, CompareCountsLossesRunsAndDelays) {
  ASSERT_EQ(Run("synth --profile audio --seconds 0.2 -o in.rtp").status, 0);  // 10 packets
  const std::vector<RtpRecord> input = read_stream(File("in.rtp"));
  ASSERT_EQ(input.size(), 10u);
  std::vector<RtpRecord> output;
  for (int i : {0, 1, 4, 5, 6, 8}) {  // lost: 2, 3, 7, 9
    // Packet i was sent at 20 * i ms, so its delay is 30 + i ms. The six delays 30, 31, 34, 35, 36
    // and 38 add up to 204, which gives the mean of 34 expected below. The lost packets form the
    // runs {2, 3}, {7} and {9}: 4 losses in 3 runs, mean length 1.333.
    output.push_back(copy_record(input[static_cast<std::size_t>(i)], 20 * i + 30 + i));
  }
  write_stream(File("out.rtp"), output);
  const RunResult result = Run("compare in.rtp out.rtp --csv fates.csv");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "input packets:        10\n"
            "delivered packets:    6\n"
            "lost packets:         4\n"
            "packet loss rate:     4.000000e-001\n"
            "loss runs:            3 (mean length 1.333, longest 2)\n"
            "loss run lengths:     1: 2, 2: 1\n"
            "delay ms:             min 30, mean 34.000, 95th percentile 38, max 38\n");
  const RunResult json = Run("compare in.rtp out.rtp --json");
  EXPECT_EQ(json.out,
            "{\"input_packets\":10,\"delivered_packets\":6,\"lost_packets\":4,"
            "\"packet_loss_rate\":0.4,\"loss_runs\":3,\"mean_loss_run\":1.3333333333333333,"
            "\"longest_loss_run\":2,\"loss_run_lengths\":[{\"length\":1,\"runs\":2},"
            "{\"length\":2,\"runs\":1}],\"delay_ms\":{\"min\":30,\"mean\":34.0,"
            "\"percentile_95\":38,\"max\":38}}\n");
  const std::string csv = Slurp(File("fates.csv"));
  // The inner find stops at the end of the heading line and the outer one at the end of the first
  // row, so exactly two lines are compared.
  EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1) + 1),
            "input_index,size_bytes,send_ms,fate,output_index,delivery_ms,delay_ms\n"
            "0,43,0,delivered,0,30,30\n");
  // A lost packet keeps its size and send time, while the three output columns stay empty.
  EXPECT_NE(csv.find("\n2,43,40,lost,,,\n"), std::string::npos);

  const RunResult listed = Run("compare in.rtp out.rtp --packets");
  EXPECT_EQ(listed.out.rfind("packet 0: delivered, sent 0 ms, arrived 30 ms, delay 30 ms\n"
                             "packet 1: delivered, sent 20 ms, arrived 51 ms, delay 31 ms\n"
                             "packet 2: lost, sent 40 ms\n",
                             0),
            0u)
      << listed.out;

  // An output that holds a packet the input never had is refused.
  output.push_back(raw_record("stranger", 500));
  write_stream(File("out.rtp"), output);
  // Removes the file the earlier successful run left; otherwise the check at the end of this test
  // would find it and fail.
  std::filesystem::remove(File("fates.csv"));
  const RunResult mismatch = Run("compare in.rtp out.rtp --csv fates.csv");
  EXPECT_EQ(mismatch.status, 1);
  // The stray record is the last of the output, yet nothing may be printed: compare has to match
  // the whole output before it reports.
  EXPECT_EQ(mismatch.out, "");
  EXPECT_NE(mismatch.err.find("out.rtp: record 6 (8 bytes, delivered at 500 ms) matches no input packet"),
            std::string::npos)
      << mismatch.err;
  EXPECT_FALSE(std::filesystem::exists(File("fates.csv")));
}

// The value after `label` on the line that begins with it.
std::string value_after(const std::string& report, const std::string& label) {
  // The added newline lets a label on the first line match the same way as on later ones, and the
  // search for newline plus label ignores the label's text in mid-line.
  const std::string text = "\n" + report;
  const std::size_t at = text.find("\n" + label);
  if (at == std::string::npos) return "(no " + label + ")";
  // Skips the newline, the label and the padding spaces; the value then runs to the end of its
  // line and may contain spaces itself.
  const std::size_t start = text.find_first_not_of(' ', at + 1 + label.size());
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(StreamToolCliTest, CompareAgreesWithTheSimulatorsOwnStatistics) {
  ASSERT_EQ(Run("synth --profile audio --seconds 8 --seed 1 -o input.rtp").status, 0);
  std::string pattern(20000, '\0');
  // Sets a single bit in every 401st byte. As 401 = 50 * 8 + 1, i % 8 grows by one each step, so
  // the errors move through all eight bit positions: bit 0 of byte 0, bit 1 of byte 401, bit 2 of
  // byte 802.
  for (std::size_t i = 0; i < pattern.size(); i += 401) pattern[i] = static_cast<char>(1 << (i % 8));
  WriteBytes("pattern.bin", pattern);
  // The parameter file is the simulator's only argument, so the names input.rtp, pattern.bin and
  // output.rtp used in this test must agree with the ones in its default text.
  WriteBytes("run.txt", quillon::testing::ParameterFile().text());
  const RunResult simulator = Program(quillon::testing::program_path("quillon"), {"run.txt"});
  ASSERT_EQ(simulator.status, 0) << simulator.err;
  const RunResult compare = Run("compare input.rtp output.rtp");
  ASSERT_EQ(compare.status, 0) << compare.err;
  const std::string lost = value_after(simulator.out, "number of lost RTP packets:");
  // Pins the number as well: two reports that agree on zero losses would prove little. Eight
  // seconds of audio are 400 packets, so a fifth of them is lost.
  EXPECT_EQ(lost, "80");  // some packets, not all: the pattern hits about one frame in ten
  EXPECT_EQ(value_after(compare.out, "lost packets:"), lost);
  EXPECT_EQ(value_after(compare.out, "input packets:"),
            value_after(simulator.out, "total number of RTP packets transmitted:"));
  // The values are compared as text, so both programs must also print the rate in the same number
  // format.
  EXPECT_EQ(value_after(compare.out, "packet loss rate:"),
            value_after(simulator.out, "packet loss rate:"));
}

// docs/stream.md shows compare on the unacknowledged run of the shipped
// example; it must show what that run really gives.
TEST_F(StreamToolCliTest, TheDocumentedCompareIsWhatTheShippedExampleGives) {
  const std::string examples = QUILLON_SOURCE_DIR "/examples/";
  // The pattern and the input are read from the source tree, while output.rtp lands in the scratch
  // directory, where the child runs.
  const RunResult run = Program(quillon::testing::program_path("quillon"),
                                {examples + "umts-unacknowledged.txt", "-e", examples + "pattern.bin", "-i",
                                 examples + "input.rtp"});
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult compare = Run("compare " + examples + "input.rtp output.rtp --csv fates.csv");
  ASSERT_EQ(compare.status, 0) << compare.err;
  const std::string csv = Slurp(File("fates.csv"));
  std::size_t third_line_end = 0;
  // Each pass moves just past the next newline, so the prefix ends after the heading and two rows,
  // which is what head -3 prints.
  for (int i = 0; i < 3; ++i) third_line_end = csv.find('\n', third_line_end) + 1;
  std::ifstream doc(QUILLON_SOURCE_DIR "/docs/stream.md");
  const std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
  // The command's tail, the full report, the next prompt and the CSV lines must stand in the
  // document as one unbroken block. A change to the report's layout or to the simulator's results
  // for this example therefore needs the same change in docs/stream.md.
  EXPECT_NE(text.find("output.rtp --csv fates.csv\n" + compare.out + "$ head -3 fates.csv\n" +
                      csv.substr(0, third_line_end)),
            std::string::npos)
      << compare.out << csv.substr(0, third_line_end);
}

TEST_F(StreamToolCliTest, RetimeSetsTimesFromRtpTimestamps) {
  std::vector<RtpRecord> records;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Unsigned arithmetic makes the RTP timestamps 4294963696, 0 and 3600, so the first step
    // crosses the 32-bit wrap. The record time of -1 is the same throughout, so the expected times
    // can come only from the RTP headers.
    records.push_back(rtp_record({.sequence = static_cast<std::uint16_t>(i),
                                  .rtp_timestamp = 3600 * i - 3600},  // wraps after the first
                                 -1));
  }
  write_stream(File("s.rtp"), records);
  const RunResult result = Run("retime s.rtp -o t.rtp");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<RtpRecord> retimed = read_stream(File("t.rtp"));
  ASSERT_EQ(retimed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Without --clock-rate, 3600 ticks count as 40 ms, which is a 90 kHz clock.
    EXPECT_EQ(retimed[i].timestamp_ms, static_cast<std::int32_t>(40 * i));
    // Retiming may change only the record's time, never the packet, its RTP timestamp included.
    EXPECT_EQ(bytes_of(retimed[i]), bytes_of(records[i]));
  }
  ASSERT_EQ(Run("retime s.rtp -o audio.rtp --clock-rate 8000").status, 0);
  EXPECT_EQ(read_stream(File("audio.rtp"))[2].timestamp_ms, 900);  // 7200 ticks at 8 kHz
}

TEST_F(StreamToolCliTest, PcapRoundTripKeepsEveryByteAndTime) {
  ASSERT_EQ(Run("synth --seconds 2 --kbps 300 --mtu 600 -o v.rtp").status, 0);
  // The epoch moves the capture times far from zero. from-pcap counts from the first packet it
  // takes, so the offset drops out again on the way back.
  ASSERT_EQ(Run("to-pcap v.rtp -o v.pcap --dst-port 6000 --epoch 1700000000").status, 0);
  const RunResult back = Run("from-pcap v.pcap --port 6000 -o back.rtp");
  ASSERT_EQ(back.status, 0) << back.err;
  ExpectSameRecords("v.rtp", "back.rtp");
  // Without a port: the only RTP stream in the capture.
  ASSERT_EQ(Run("from-pcap v.pcap -o any.rtp").status, 0);
  ExpectSameRecords("v.rtp", "any.rtp");
}

TEST_F(StreamToolCliTest, PcapngCapturesAreReadToo) {
  if (!installed("editcap")) {
    GTEST_SKIP() << "editcap (Debian package wireshark-common) is not installed; cannot make a pcapng fixture";
  }
  ASSERT_EQ(Run("synth --profile audio --seconds 1 -o a.rtp").status, 0);
  ASSERT_EQ(Run("to-pcap a.rtp -o a.pcap").status, 0);
  ASSERT_EQ(Program("editcap", {"-F", "pcapng", "a.pcap", "a.pcapng"}).status, 0);
  // Makes sure that the fixture really is pcapng, by the block type that opens such a file; with a
  // classic pcap the rest would pass without testing the other format.
  ASSERT_EQ(Slurp(File("a.pcapng")).substr(0, 4), std::string("\x0a\x0d\x0d\x0a", 4));
  // to-pcap was given no port, so this also pins its default destination port, 5004.
  const RunResult back = Run("from-pcap a.pcapng -o back.rtp --port 5004");
  ASSERT_EQ(back.status, 0) << back.err;
  ExpectSameRecords("a.rtp", "back.rtp");
}

TEST_F(StreamToolCliTest, TsharkDecodesBothWrittenCaptureFormatsAsRtp) {
  if (!installed("tshark")) {
    GTEST_SKIP() << "tshark is not installed (Debian package tshark; scripts/setup installs it)";
  }
  ASSERT_EQ(Run("synth --profile audio --seconds 0.4 -o a.rtp").status, 0);
  std::string expected;
  for (const RtpRecord& record : read_stream(File("a.rtp"))) {
    // Builds the line tshark should print: the sequence number from bytes 2 and 3 of the packet,
    // then the time with nine decimals. The three millisecond digits are written one at a time to
    // keep leading zeros: 20 ms gives 0, 2, 0 and so 1700000000.020000000.
    expected += std::to_string(rtp::read_be16(record.data.get() + 2)) + "," +
                std::to_string(1700000000 + record.timestamp_ms / 1000) + "." +
                std::to_string(record.timestamp_ms % 1000 / 100) +
                std::to_string(record.timestamp_ms % 100 / 10) +
                std::to_string(record.timestamp_ms % 10) + "000000\n";
  }
  // The first two cases let the file extension choose the format. The last two set --format
  // against or without a telling extension, and the option must win: c.pcapng has to begin with
  // the classic pcap magic.
  const struct {
    const char* output;
    const char* options;
    std::string magic;
    bool tshark;  // once per format: tshark takes a while to start
  } cases[] = {
      {"a.pcap", "", std::string("\xd4\xc3\xb2\xa1", 4), true},
      {"a.pcapng", "", std::string("\x0a\x0d\x0d\x0a", 4), true},
      {"b.cap", "--format pcapng", std::string("\x0a\x0d\x0d\x0a", 4), false},
      {"c.pcapng", "--format pcap", std::string("\xd4\xc3\xb2\xa1", 4), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(std::string("to-pcap a.rtp --dst-port 7078 --epoch 1700000000 -o ") + c.output +
                  " " + c.options)
                  .status,
              0)
        << c.output;
    // Looks at the leading bytes because from-pcap reads both formats, so the round trip alone
    // would not notice the wrong one.
    EXPECT_EQ(Slurp(File(c.output)).substr(0, 4), c.magic) << c.output;
    const RunResult back = Run(std::string("from-pcap ") + c.output + " -o back.rtp");
    ASSERT_EQ(back.status, 0) << back.err;
    ExpectSameRecords("a.rtp", "back.rtp");
    if (!c.tshark) continue;
    // tshark warns on stderr when run as root; only stdout matters here.
    const RunResult tshark = Program("tshark", {"-r", c.output, "-d", "udp.port==7078,rtp", "-T", "fields",
                                                "-E", "separator=,", "-e", "rtp.seq", "-e", "frame.time_epoch"});
    // The -d option above makes tshark decode port 7078 as RTP. It has to name the port given to
    // --dst-port, or the rtp.seq column could stay empty.
    EXPECT_EQ(tshark.out, expected) << c.output;
  }
}

TEST_F(StreamToolCliTest, FromPcapRefusesFilesWithoutOneRtpStream) {
  WriteBytes("notes.txt", "this is not a capture\n");
  const RunResult text = Run("from-pcap notes.txt -o out.rtp");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("notes.txt: not a capture file that can be read"), std::string::npos)
      << text.err;

  // UDP datagrams, but none with an RTP header.
  write_stream(File("plain.rtp"), [] {
    std::vector<RtpRecord> records;
    records.push_back(raw_record("hello, world", 0));
    records.push_back(raw_record("\x40 not version 2 either", 10));
    return records;
  }());
  // Both packets hold at least 12 bytes and have version bits of 1 ('h' is 0x68, and 0x40), so the
  // version and not the length keeps them from counting as RTP.
  ASSERT_EQ(Run("to-pcap plain.rtp -o plain.pcap").status, 0);
  const RunResult plain = Run("from-pcap plain.pcap -o out.rtp");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("plain.pcap: no RTP packets (2 frames, 2 UDP datagrams)"),
            std::string::npos)
      << plain.err;

  // Two SSRCs on one port: the user must choose.
  write_stream(File("two.rtp"), [] {
    std::vector<RtpRecord> records;
    records.push_back(rtp_record({.ssrc = 1}, 0));
    records.push_back(rtp_record({.sequence = 1, .ssrc = 2}, 5));
    records.push_back(rtp_record({.sequence = 2, .ssrc = 2}, 9));
    return records;
  }());
  ASSERT_EQ(Run("to-pcap two.rtp -o two.pcap").status, 0);
  const RunResult two = Run("from-pcap two.pcap -o out.rtp");
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("belong to 2 RTP streams; choose one with --ssrc"), std::string::npos)
      << two.err;
  // The refused run wrote no records to out.rtp; the same command with an SSRC added must now
  // succeed.
  const RunResult chosen = Run("from-pcap two.pcap -o out.rtp --ssrc 2");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  const std::vector<RtpRecord> taken = read_stream(File("out.rtp"));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].timestamp_ms, 0);  // counted from the first packet taken
  // The chosen packets were sent at 5 and 9 ms, so the second comes 4 ms after the first. The
  // packet of SSRC 1 at 0 ms does not set the origin.
  EXPECT_EQ(taken[1].timestamp_ms, 4);
  const RunResult wrong_port = Run("from-pcap two.pcap -o other.rtp --port 9");
  EXPECT_NE(wrong_port.err.find("no RTP packets on port 9"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(File("other.rtp")));
}

TEST_F(StreamToolCliTest, RtpdumpRoundTripKeepsEveryByteAndTime) {
  ASSERT_EQ(Run("synth --seconds 1 --seed 3 -o v.rtp").status, 0);
  ASSERT_EQ(Run("to-rtpdump v.rtp -o v.dump --address 192.168.0.9 --port 9000").status, 0);
  // The address and port options appear in the text line that opens an rtpdump file.
  EXPECT_EQ(Slurp(File("v.dump")).rfind("#!rtpplay1.0 192.168.0.9/9000\n", 0), 0u);
  ASSERT_EQ(Run("from-rtpdump v.dump -o back.rtp").status, 0);
  ExpectSameRecords("v.rtp", "back.rtp");
  WriteBytes("junk.dump", "junk");
  const RunResult junk = Run("from-rtpdump junk.dump -o out.rtp");
  EXPECT_EQ(junk.status, 1);
  EXPECT_NE(junk.err.find("not an rtpdump file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(File("out.rtp")));
}

TEST_F(StreamToolCliTest, FromRtpdumpWarnsOfShortPacketsAndRefusesADumpWithoutRtp) {
  // The text line is followed by a 16-byte binary file header, which must be there for the first
  // packet to be found.
  const std::string head = "#!rtpplay1.0 10.0.0.2/5004\n" + std::string(16, '\0');
  // The entry's length covers its own 8-byte header and the 12 bytes stored, but the packet is
  // said to be 40 bytes long, so its tail is missing and it can't be restored.
  const std::string headers_only = rtpdump_packet(8 + 12, 40, 0, std::string(12, 'h'));
  // The second entry is complete: 13 bytes stored and 13 announced, starting with version 2 and
  // payload type 97, at 40 ms.
  WriteBytes("mixed.dump", head + headers_only + rtpdump_packet(8 + 13, 13, 40, "\x80\x61" + std::string(11, 'b')));
  WriteBytes("short.dump", head + headers_only);
  const RunResult mixed = Run("from-rtpdump mixed.dump -o out.rtp");
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(mixed.err, "quillon-stream: warning: skipped 1 packets stored shorter than their RTP length\n");
  const std::vector<RtpRecord> taken = read_stream(File("out.rtp"));
  ASSERT_EQ(taken.size(), 1u);
  // The time stays the dump's own offset. Unlike from-pcap, from-rtpdump does not count from the
  // first packet it takes, so the skipped one leaves its gap.
  EXPECT_EQ(taken[0].timestamp_ms, 40);
  const RunResult none = Run("from-rtpdump short.dump -o none.rtp");
  EXPECT_EQ(none.status, 1);
  // With nothing taken, the error stands alone, without the warning about skipped packets.
  EXPECT_EQ(none.err, "quillon-stream: error: short.dump: no RTP packets\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"mixed.dump", "out.rtp", "short.dump"}));
}

}  // namespace
}  // namespace quillon::stream
