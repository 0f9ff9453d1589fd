// SPDX-License-Identifier: GPL-3.0-or-later
// The packet data agent driven directly: its log lines, SDU sizes, ring of
// packet slots, delivered records, statistics, and its fatal errors.
#include "packet_data_agent/packet_data_agent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "main/console_report.h"
#include "support/fatal_error.h"
#include "support/packet_fixtures.h"

namespace quillon::testing {

// The packet data agent's ring as its tests read it (a friend of the agent).
class PacketDataAgentProbe {
 public:
  // The packets held: handed out or not, not yet delivered or discarded.
  static std::int32_t packet_count(const PacketDataAgent& agent) { return agent.packet_count_; }
};

namespace {


// Written by sdu_size_for_packet for a packet of 12 bytes or fewer; the packet is carried all the
// same.
const std::string kNoDataPart =
    "!!error in module PACKET-DATA-AGENT: RTP packet does not contain any data part\n";

TEST(PacketDataAgentTest, InitLogsEverySettingInOrder) {
  PacketAgentHarness h;
  h.write_input(rtp_packets({{20, 0}, {30, 0}}));
  h.init({.system_type = "CDMA-2000", .compressed_header = "4", .agent_header = "2"});
  // The 66 bytes are the two packets with their 8-byte record headers: 28 + 38. The log must show
  // the values given to init here, not the defaults.
  EXPECT_EQ(h.take_log(),
            "PACKET-DATA-AGENT: start initialization process\n"
            "PACKET-DATA-AGENT: reading RTP input stream from binary file input.rtp\n"
            "PACKET-DATA-AGENT: input file is of size 66 bytes\n"
            "PACKET-DATA-AGENT: writing RTP output stream to binary file output.rtp\n"
            "PACKET-DATA-AGENT: 3GPP/3GPP2 system type is CDMA-2000\n"
            "PACKET-DATA-AGENT: compressing each RTP/UDP/IP header to 4 bytes\n"
            "PACKET-DATA-AGENT: adding 2 bytes of header info to each PDU\n"
            "PACKET-DATA-AGENT: end initialization process\n");
  // init creates the output file at once, before any packet is delivered.
  EXPECT_EQ(h.dir.read("output.rtp"), "");
}

// Checks the sum that get_SDU builds: data part plus compressed header, scaled for CDMA-2000 only,
// then the agent header on top.
TEST(PacketDataAgentTest, SduSizeOfEachPacket) {
  struct Case {
    const char* system_type;
    const char* compressed_header;
    const char* agent_header;
    std::int32_t packet_bytes;
    std::int32_t sdu_bytes;
  };
  // The 59-byte case guards the exact product: were 50 * 1.02 to come out a little above 51,
  // rounding up would give 52 and an SDU of 53 bytes. The pair of 12 and 13 bytes marks the border
  // between no data part and one data byte.
  const Case cases[] = {
      {"UMTS", "3", "4", 112, 107},       // 4 + 3 + 100
      {"CDMA-2000", "3", "4", 112, 110},  // 4 + ceil(103 * 1.02 = 105.06)
      {"CDMA-2000", "3", "1", 59, 52},    // 50 scales to exactly 51
      {"CDMA-2000", "3", "1", 60, 54},    // 51 scales to 53
      {"UMTS", "3", "1", 13, 5},          // one data byte
      {"CDMA-2000", "3", "1", 13, 6},     // ceil(4 * 1.02)
      // Packets of 12 bytes or fewer carry no data part, never less than none.
      {"UMTS", "3", "1", 12, 4},
      {"UMTS", "1", "1", 1, 2},
      {"CDMA-2000", "1", "1", 1, 3},      // 1 + ceil(1 * 1.02)
      {"CDMA-2000", "50", "1", 12, 52},   // 1 + 51
      {"CDMA-2000", "3", "4", 5, 8},      // 4 + ceil(3 * 1.02)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system_type) + " packet of " + std::to_string(c.packet_bytes));
    // A new agent for each case, which is why the slot index is 0 every time.
    PacketAgentHarness h;
    h.write_input(rtp_packets({{c.packet_bytes, 0}}));
    h.init({.system_type = c.system_type,
            .compressed_header = c.compressed_header,
            .agent_header = c.agent_header});
    ::testing::internal::CaptureStderr();
    const SduDescriptor sdu = h.get_SDU(0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.last_result, SDU_OK);
    EXPECT_EQ(sdu.packet_index, 0);
    EXPECT_EQ(sdu.size, c.sdu_bytes);
    // The line must appear exactly once for a packet without data, and not at all for the others.
    EXPECT_EQ(err, c.packet_bytes <= 12 ? kNoDataPart : "");
  }
}

// Such a file is not empty, so init accepts it, but it is too short for the 4-byte size field that
// starts a record. The agent treats this as the end of the stream, not as an error.
TEST(PacketDataAgentTest, InputOfOneToThreeBytesEndsAtTheFirstRequest) {
  for (const std::size_t length : {1u, 2u, 3u}) {
    SCOPED_TRACE(length);
    PacketAgentHarness h;
    h.write_input(std::string(length, '\x05'));
    h.init();
    // Drops the log lines of init, so that the comparison below sees only those of the requests.
    h.take_log();
    for (int request = 0; request < 3; ++request) {
      // The later requests show that the end is lasting: the result and the empty descriptor stay
      // the same, and only the log wording changes after the first.
      const SduDescriptor none = h.get_SDU(100 * request);
      EXPECT_EQ(h.last_result, SDU_END_OF_STREAM);
      EXPECT_EQ(none.packet_index, -1);
      EXPECT_EQ(none.size, 0);
    }
    EXPECT_EQ(h.take_log(),
              "PACKET-DATA-AGENT: end of input file input.rtp has been reached\n"
              "PACKET-DATA-AGENT: end of input file input.rtp has already been reached before\n"
              "PACKET-DATA-AGENT: end of input file input.rtp has already been reached before\n");
  }
}

// The packet is stamped 25 ms. Asking too early, even twice at the same time, must neither use up
// the record nor fill a slot.
TEST(PacketDataAgentTest, FuturePacketWaitsWithOneLogLinePerRequest) {
  PacketAgentHarness h;
  h.write_input(rtp_packets({{20, 25}}));
  h.init();
  h.take_log();
  for (const std::int32_t time_ms : {0, 10, 20, 20}) {
    const SduDescriptor none = h.get_SDU(time_ms);
    EXPECT_EQ(h.last_result, SDU_NOT_YET);
    EXPECT_EQ(none.packet_index, -1);
    EXPECT_EQ(none.size, 0);
    EXPECT_EQ(h.take_log(),
              "PACKET-DATA-AGENT: incorrect timing between RTP stream and simulation time scale\n");
  }
  EXPECT_EQ(PacketDataAgentProbe::packet_count(h.agent), 0);
  // A record is due as soon as the clock equals its timestamp, and the earlier requests have not
  // moved its slot index from 0.
  const SduDescriptor sdu = h.get_SDU(25);
  EXPECT_EQ(h.last_result, SDU_OK);
  EXPECT_EQ(sdu.packet_index, 0);
  EXPECT_EQ(sdu.size, 12);  // 1 + 3 + 8
  EXPECT_EQ(h.take_log(), "");

  h.agent.deliver_SDU(40, sdu);
  // Closing writes out the stream buffer; the file is read only after that.
  h.agent.close_streams();
  EXPECT_EQ(h.dir.read("output.rtp"), rtp_packets({{20, 40}}));  // same packet bytes, delivered at 40
}

// The second packet is stamped earlier than the first but still gets the second slot. At 50 ms the
// third, stamped 60, has to wait.
TEST(PacketDataAgentTest, PacketsAreTakenInFileOrderWhateverTheirTimestamps) {
  PacketAgentHarness h;
  h.write_input(rtp_packets({{20, 40}, {21, 20}, {22, 60}}));
  h.init();
  EXPECT_EQ(h.get_SDU(50).packet_index, 0);
  EXPECT_EQ(h.get_SDU(50).packet_index, 1);
  EXPECT_EQ(h.get_SDU(50).packet_index, -1);
  EXPECT_EQ(h.last_result, SDU_NOT_YET);
  EXPECT_EQ(PacketDataAgentProbe::packet_count(h.agent), 2);
}

// Each record's size field and packet bytes must come out exactly as they went in; only the
// timestamp may change. The discarded second packet must leave no trace in the file.
TEST(PacketDataAgentTest, OutputHoldsDeliveredPacketsWithTheirDeliveryTimes) {
  PacketAgentHarness h;
  const std::string in = rtp_packets({{13, 0}, {40, 5}, {12, 5}, {100, 7}});
  h.write_input(in);
  h.init();
  std::vector<SduDescriptor> sdus;
  ::testing::internal::CaptureStderr();  // the 12-byte packet's no-data line
  for (int i = 0; i < 4; ++i) sdus.push_back(h.get_SDU(10));
  ::testing::internal::GetCapturedStderr();
  h.agent.deliver_SDU(30, sdus[0]);
  h.agent.discard_SDU(40, sdus[1]);
  h.agent.deliver_SDU(40, sdus[2]);
  // A time of 2000000 ms needs three of the four timestamp bytes, so a field cut to 16 bits would
  // show.
  h.agent.deliver_SDU(2000000, sdus[3]);
  ASSERT_TRUE(h.agent.close_streams());

  const std::string out = *h.dir.read("output.rtp");
  ASSERT_EQ(out.size(), (8 + 13) + (8 + 12) + (8 + 100u));
  // The expected times are taken from records made by rtp_record, so the test need not spell out
  // the byte order of the timestamp field.
  const std::string delivery_times[] = {rtp_record(0, 30, "").substr(0, 8),
                                        rtp_record(0, 40, "").substr(0, 8),
                                        rtp_record(0, 2000000, "").substr(0, 8)};
  // Input records 0, 2 and 3, each with bytes 4 to 7 replaced by the delivery time.
  const std::size_t in_offsets[] = {0, (8 + 13) + (8 + 40), (8 + 13) + (8 + 40) + (8 + 12)};
  const std::size_t lengths[] = {8 + 13, 8 + 12, 8 + 100};
  std::size_t out_offset = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::string expected = in.substr(in_offsets[i], lengths[i]);
    // Bytes 0 to 3 of the record hold its size and are left alone.
    expected.replace(4, 4, delivery_times[i].substr(4, 4));
    EXPECT_EQ(out.substr(out_offset, lengths[i]), expected);
    out_offset += lengths[i];
  }
}

// Fills the ring, then frees and fills one slot at a time, so that both indices pass from 19 to 0
// while the ring stays full. With 20 packets held, the slot just freed is always the one used
// next.
TEST(PacketDataAgentTest, RingIndicesWrapAfterTwentySlots) {
  PacketAgentHarness h;
  h.write_input(rtp_copies(45, 20, 0));
  h.init();
  std::vector<SduDescriptor> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(h.get_SDU(0));
    EXPECT_EQ(held.back().packet_index, i);
  }
  EXPECT_EQ(PacketDataAgentProbe::packet_count(h.agent), 20);
  h.agent.deliver_SDU(10, held[0]);
  EXPECT_EQ(h.get_SDU(10).packet_index, 0);  // the 21st packet
  // Keep the ring going round: complete the oldest, take the next.
  for (int i = 21; i < 45; ++i) {
    // Packet i goes in while packet i - 20 is the oldest: for i = 21 that is slot 1, and for i =
    // 40 it is slot 0 again.
    const SduDescriptor oldest{(i - 20) % 20, 0};  // only packet_index is read
    if (i % 3 == 0) {
      h.agent.discard_SDU(20, oldest);
    } else {
      h.agent.deliver_SDU(20, oldest);
    }
    // At i = 40 the index must be back at 0, the slot that was freed a few lines above.
    EXPECT_EQ(h.get_SDU(20).packet_index, i % 20);
  }
  EXPECT_EQ(PacketDataAgentProbe::packet_count(h.agent), 20);
  // One completion before the loop and 24 inside it make 25. The multiples of 3 from 21 to 42 give
  // the 8 losses.
  EXPECT_EQ(h.agent.counts().packets_total, 25);
  EXPECT_EQ(h.agent.counts().packets_lost, 8);
}

// The statistics block, and in *console the driver's report on the agent's
// counts; the agent itself writes nothing to standard output.
std::string run_statistics(PacketAgentHarness& h, std::string* console) {
  // The relative name lands in the harness's directory, where the text is read back below.
  std::FILE* statistics = std::fopen("statistics.txt", "w");
  ::testing::internal::CaptureStdout();
  {
    // Lives only in this block, so the summary object is gone before a caller reads data.txt.
    SummaryFile summary;
    h.agent.write_statistics(statistics, summary);
  }
  // Output is captured in two parts, so that text printed by the agent would not be mistaken for
  // part of the driver's report.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ::testing::internal::CaptureStdout();
  print_console_report(stdout, h.agent);
  *console = ::testing::internal::GetCapturedStdout();
  // Closed before the read below, since the text may still be in the stream buffer.
  std::fclose(statistics);
  return *h.dir.read("statistics.txt");
}

// Eight delivered packets of 800 bits make 6400 bits by 1000 ms, or 6.4 kbit/s. Without the 96
// header bits each they make 5632 bits, or 5.632 kbit/s.
TEST(PacketDataAgentTest, StatisticsOfTenPacketsTwoOfThemLost) {
  PacketAgentHarness h;
  // Stands for a summary line already begun; the loss rate must be added after it without
  // replacing it.
  h.dir.write("data.txt", "17\t");
  h.write_input(rtp_copies(10, 100, 0));
  h.init();
  for (int i = 0; i < 10; ++i) {
    const SduDescriptor sdu = h.get_SDU(0);
    const std::int32_t time_ms = 100 * (i + 1);
    // Two losses of ten give the rate 0.2. The last packet is delivered, at 1000 ms, and this sets
    // the time for both bitrates.
    if (i == 2 || i == 6) {
      h.agent.discard_SDU(time_ms, sdu);
    } else {
      h.agent.deliver_SDU(time_ms, sdu);
    }
  }
  std::string console;
  EXPECT_EQ(run_statistics(h, &console),
            "----------------------------------------------------------------------------\n"
            "PACKET-DATA-AGENT: Statistics:\n"
            "\n"
            "total number of RTP packets transmitted:              10\n"
            "number of lost RTP packets:                            2\n"
            "packet loss rate:                             2.000000e-001\n"
            "\n"
            "effective bitrate (including RTP header):      6.400000 kbit/s\n"
            "effective net bitrate (excluding RTP header):  5.632000 kbit/s\n");
  EXPECT_EQ(console,
            "-------------------- 3GPP Simulation Report ------------------------------\n"
            "total number of RTP packets transmitted:               10\n"
            "number of lost RTP packets:                             2\n"
            "packet loss rate:                              2.000000e-001\n"
            "\n");
  EXPECT_EQ(h.dir.read("data.txt"), "17\t2.000000e-001\t");
}

// The two input bytes are too few for a record, so the stream ends at once and nothing is
// completed. All three ratios are then 0 divided by 0, and the statistics, the console and the
// summary print them as nan.
TEST(PacketDataAgentTest, StatisticsWithoutAnyCompletedPacketAreNotANumber) {
  PacketAgentHarness h;
  h.write_input("\x01\x02");
  h.init();
  h.get_SDU(0);
  std::string console;
  EXPECT_EQ(run_statistics(h, &console),
            "----------------------------------------------------------------------------\n"
            "PACKET-DATA-AGENT: Statistics:\n"
            "\n"
            "total number of RTP packets transmitted:               0\n"
            "number of lost RTP packets:                            0\n"
            "packet loss rate:                             nan\n"
            "\n"
            "effective bitrate (including RTP header):      nan kbit/s\n"
            "effective net bitrate (excluding RTP header):  nan kbit/s\n");
  EXPECT_EQ(console,
            "-------------------- 3GPP Simulation Report ------------------------------\n"
            "total number of RTP packets transmitted:                0\n"
            "number of lost RTP packets:                             0\n"
            "packet loss rate:                              nan\n"
            "\n");
  EXPECT_EQ(h.dir.read("data.txt"), "nan\t");
}

// Short packets add no data bits, and bit sums beyond 2^31 do not wrap.
TEST(PacketDataAgentTest, BitCountsNeverFallNorWrap) {
  // Eight times this size is just above 2^31, so a 32-bit bit count would wrap on this one packet.
  constexpr std::int32_t kHugePacketBytes = (1 << 28) + 1000;  // 2147491648 bits
  PacketAgentHarness h;
  {
    // A sparse file: the huge packet's bytes read as zeros without being written.
    std::FILE* input = std::fopen("input.rtp", "wb");
    // With no packet bytes given, this is the 8-byte record header alone.
    const std::string header = rtp_record(kHugePacketBytes, 0, "");
    std::fwrite(header.data(), 1, header.size(), input);
    // Moves past the packet's data without writing it. The short record written next makes the
    // file long enough for the huge packet to count as complete.
    std::fseek(input, kHugePacketBytes, SEEK_CUR);
    const std::string short_record = rtp_packets({{5, 0}});
    std::fwrite(short_record.data(), 1, short_record.size(), input);
    std::fclose(input);
  }
  // The output goes to /dev/null, so that the huge packet is not stored a second time.
  h.init({}, "", "/dev/null");
  const SduDescriptor huge = h.get_SDU(0);
  ::testing::internal::CaptureStderr();
  // At 5 bytes this packet is shorter than an RTP header, so its line on standard error is
  // captured and dropped.
  const SduDescriptor short_packet = h.get_SDU(0);
  ::testing::internal::GetCapturedStderr();
  h.agent.deliver_SDU(500, huge);
  // The last completion at 1000 ms is the divisor, so the printed rates show the bit counts to the
  // last digit.
  h.agent.deliver_SDU(1000, short_packet);
  std::string console;
  const std::string statistics = run_statistics(h, &console);
  // The short packet adds its 40 bits here: 2147491648 + 40 = 2147491688.
  EXPECT_NE(statistics.find("effective bitrate (including RTP header):      2147491.688000 kbit/s\n"),
            std::string::npos)
      << statistics;
  // The huge packet counts without its 96 header bits, 2147491552, and the short one adds nothing.
  // Were 40 - 96 added as it stands, the sum would fall by 56.
  EXPECT_NE(statistics.find(
                "effective net bitrate (excluding RTP header):  2147491.552000 kbit/s\n"),
            std::string::npos)
      << statistics;
}

// Runs `request` on an agent whose input holds `input`, expecting the run to
// end with exactly `message` on standard error.
void expect_fatal(const std::string& input, const std::string& message,
                  void (*request)(PacketAgentHarness&)) {
  // The harness is set up outside fatal_error_of, so an error in init is not taken for the one
  // expected. The request is a plain function pointer, so the lambdas passed in cannot capture
  // anything.
  PacketAgentHarness h;
  h.write_input(input);
  h.init();
  EXPECT_EQ(fatal_error_of([&] { request(h); }), message);
}

// The input is cut at different points of one record: after the size field, in the middle of the
// timestamp and within the packet bytes. Unlike a file of fewer than 4 bytes, each of these ends
// the run.
TEST(PacketDataAgentTest, BrokenInputRecords) {
  const std::string record_40 = rtp_packets({{40, 20}});
  expect_fatal(record_40.substr(0, 4),
               "!!error in module PACKET-DATA-AGENT: could not read timestamp of next RTP packet "
               "from file input.rtp\n",
               [](PacketAgentHarness& h) { h.get_SDU(100); });
  expect_fatal(record_40.substr(0, 6),
               "!!error in module PACKET-DATA-AGENT: could not read timestamp of next RTP packet "
               "from file input.rtp\n",
               [](PacketAgentHarness& h) { h.get_SDU(100); });
  // The packet bytes are read only once the record is due.
  expect_fatal(record_40.substr(0, 30),
               "!!error in module PACKET-DATA-AGENT: could not read 40 data bytes from file "
               "input.rtp\n",
               [](PacketAgentHarness& h) {
                 // The record is stamped 20 ms, so at 19 it must only wait although 22 of its 40
                 // bytes are present. The request at 20 then tries to read the data and fails.
                 h.get_SDU(19);
                 if (h.last_result == SDU_NOT_YET) h.get_SDU(20);
               });
  expect_fatal(rtp_record(0, 0, ""),
               "!!error in module PACKET-DATA-AGENT: illegal value 0 for the RTP packet size\n",
               [](PacketAgentHarness& h) { h.get_SDU(0); });
  // The size is judged before the timestamp, so a record far in the future fails at once.
  expect_fatal(rtp_record(-3, 1000, "abc"),
               "!!error in module PACKET-DATA-AGENT: illegal value -3 for the RTP packet size\n",
               [](PacketAgentHarness& h) { h.get_SDU(0); });
}

// SDUs must be completed in the order they were handed out. The first two calls try the second
// packet while the first is still held.
TEST(PacketDataAgentTest, CompletingAnyButTheOldestPacket) {
  const std::string three = rtp_packets({{20, 0}, {20, 0}, {20, 0}});
  const std::string reading = "!!error in module PACKET-DATA-AGENT: buffer out of sync while reading\n";
  const std::string discarding =
      "!!error in module PACKET-DATA-AGENT: buffer out of sync while discarding\n";
  expect_fatal(three, reading, [](PacketAgentHarness& h) {
    h.get_SDU(0);
    h.agent.deliver_SDU(5, h.get_SDU(0));
  });
  expect_fatal(three, discarding, [](PacketAgentHarness& h) {
    h.get_SDU(0);
    h.agent.discard_SDU(5, h.get_SDU(0));
  });
  expect_fatal(three, reading, [](PacketAgentHarness& h) {
    const SduDescriptor first = h.get_SDU(0);
    // Moves read_index_ on to 1 and empties the ring, so the same descriptor no longer matches.
    h.agent.deliver_SDU(5, first);
    h.agent.deliver_SDU(5, first);  // already completed
  });
  // Nothing has been handed out, yet index 0 equals the ring's read index; only the count of held
  // packets tells this apart from a real SDU.
  expect_fatal(three, discarding,
               [](PacketAgentHarness& h) { h.agent.discard_SDU(5, SduDescriptor{0, 0}); });
}

TEST(PacketDataAgentTest, GettingASduWithTwentyHeld) {
  expect_fatal(rtp_copies(21, 20, 0),
               "!!error in module PACKET-DATA-AGENT: RTP buffer overflow -> increase the value for "
               "PACKET_BUFFER_SIZE in the source code\n",
               [](PacketAgentHarness& h) {
                 // The first 20 requests fill every slot, and the 21st ends the run before it
                 // reads its record.
                 for (int i = 0; i < 21; ++i) h.get_SDU(0);
               });
}

// The packet, stamped 50, is taken properly at 60 and then delivered with a clock set back to 49.
// The delivery time is compared with the packet's own timestamp, not with the time of the request.
TEST(PacketDataAgentTest, DeliveringBeforeThePacketsTimestamp) {
  expect_fatal(rtp_packets({{20, 50}}),
               "!!error in module PACKET-DATA-AGENT: time reference corrupted\n",
               [](PacketAgentHarness& h) { h.agent.deliver_SDU(49, h.get_SDU(60)); });
}

// An SDU size beyond 32 bits is refused rather than wrapped.
TEST(PacketDataAgentTest, SduTooLargeForASize) {
  PacketAgentHarness h;
  h.write_input(rtp_packets({{13, 0}}));
  // The largest 32-bit value passes init, which refuses only values of 0 or less. The limit is met
  // at the first packet: one data byte and the agent header of 1 bring the sum to 2147483649.
  h.init({.compressed_header = "2147483647"});
  EXPECT_EQ(fatal_error_of([&] { h.get_SDU(0); }),
            "!!error in module PACKET-DATA-AGENT: an SDU of 2147483649 bytes is larger than the "
            "radio link can carry\n");
}

TEST(PacketDataAgentTest, OutputThatCannotBeWritten) {
  // Larger than any stream buffer, so the packet bytes must reach the device.
  constexpr std::int32_t kPacketBytes = 1 << 21;
  PacketAgentHarness h;
  // A full device of the test's own (the kernel's major 1, minor 7), made in
  // the scratch directory: only root can make one.
  if (::mknod(h.dir.path_of("full").c_str(), S_IFCHR | 0600, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making a device needs root";
  }
  h.write_input(rtp_packets({{kPacketBytes, 0}}));
  h.init({}, "", "full");
  // Delivery at time 0 is allowed because it equals the packet's timestamp, so the write to the
  // device is what fails.
  EXPECT_EQ(fatal_error_of([&] { h.agent.deliver_SDU(0, h.get_SDU(0)); }),
            "!!error in module PACKET-DATA-AGENT: could not write 2097152 data bytes to file full\n");
}

}  // namespace
}  // namespace quillon::testing
