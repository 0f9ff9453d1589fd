// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-video's command line end to end: bad input gives a clear error
// naming the file, exit status 1 and no output; the standard streams, JSON,
// container input, a source reference, deadlines and the plot.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/video/video_fixtures.h"

namespace quillon::video::testing {
namespace {

// Runs the quillon-video program on files in a scratch directory and checks its exit status,
// messages, reports and outputs. Most tests take fixture files, several of them shape a received
// stream from sent.rtp with filter_stream, and then they run packetize, depacketize or evaluate.
// Exit status 1 stands for bad input or failed work, 2 for wrong usage. The expected counts rest
// on the fixtures: a clip of 30 frames at 15 frames/s, carried in 93 packets.
class VideoCliTest : public VideoProgramTest {};

TEST_F(VideoCliTest, BadInputIsAnErrorNamingTheFileAndLeavesNoOutput) {
  // One failing run: prepare fills a fresh directory, args is the command line, and name labels
  // the case when a check fails.
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> prepare;
    std::vector<std::string> args;
    // The exact text of standard error, including positions and sizes. In the cut record, for
    // example, the leading byte 0x40 promises 64 packet bytes, and just the four of "abcd" follow.
    const char* err;
  };
  // Gives back a function that writes the file later, when the case runs. The bytes are captured
  // by value because the parameter is gone by then; the name is kept as a pointer, so it has to be
  // a string literal or something else that lives as long.
  const auto write = [](const char* name, std::string bytes) {
    return [name, bytes](const ScratchDir& dir) { dir.write(name, bytes); };
  };
  // The same delayed form for fixtures, which are copied into the directory of the case when it
  // runs.
  const auto inputs = [](std::vector<std::string> names) {
    return [names](const ScratchDir& dir) { copy_inputs(dir, names); };
  };
  // An SPS without VUI timing, a PPS and an IDR slice.
  const std::string no_vui("\0\0\0\1\x67\x42\xc0\x0a\xf4\x16\x27\x20\0\0\0\1\x68\xce\x3c\x80\0\0\0\1\x65\x88\x84\x0a\xff", 29);
  // The length is given because the bytes contain zeros, at which a plain C string would end. The
  // SPS is NAL unit 0; the second start code ends at byte 10, so unit 1 is the lone byte 0x65 at
  // byte 11, whose low five bits give type 5. The expected message names just these numbers.
  const std::string idr_header_only("\0\0\0\1\x67\x42\xc0\x0b\0\0\1\x65", 12);
  // clang-format off
  const Case cases[] = {
      {"empty clip", write("empty.264", ""), {"packetize", "empty.264", "--fps", "15", "-o", "out.rtp"},
       "quillon-video: error: empty.264 is empty\n"},
      {"not H.264", write("notes.txt", "just some text\n"), {"packetize", "notes.txt", "--fps", "15", "-o", "out.rtp"},
       "quillon-video: error: notes.txt is not H.264: neither a byte stream (it does not begin with a start code)"
       " nor a container file that libavformat can read\n"},
      {"truncated slice", write("cut.264", idr_header_only), {"packetize", "cut.264", "--fps", "15", "-o", "out.rtp"},
       "quillon-video: error: cut.264 has a truncated NAL unit 1 at byte 11 (type 5, 1 bytes)\n"},
      {"SDP over the stream", inputs({"clip.264"}), {"packetize", "clip.264", "-o", "out.rtp", "--sdp", "./out.rtp"},
       "quillon-video: error: the outputs out.rtp and ./out.rtp are the same file: give each output its own name\n"},
      {"SDP through a dangling link to the stream", [](const ScratchDir& dir) {
         copy_inputs(dir, {"clip.264"});
         // out.rtp does not exist yet, so the link points at nothing. The command must still see
         // that writing through it would reach the stream's own output, which a comparison of the
         // two names would miss.
         std::filesystem::create_symlink("out.rtp", dir.path_of("link.sdp"));
       }, {"packetize", "clip.264", "-o", "out.rtp", "--sdp", "link.sdp"},
       "quillon-video: error: the outputs out.rtp and link.sdp are the same file: give each output its own name\n"},
      {"H.265 given as H.264", write("clip.265", std::string("\0\0\0\1\x40\x01\x0c\x01\xff\xff", 10)),
       {"packetize", "clip.265", "--codec", "h264", "--fps", "15", "-o", "out.rtp"},
       "quillon-video: error: clip.265 is not an H.264 byte stream: it looks like H.265 (HEVC), its first NAL unit"
       " being an H.265 video parameter set\n"},
      {"H.265 without a picture", write("clip.265", std::string("\0\0\0\1\x40\x01\x0c\x01\xff\xff", 10)),
       {"packetize", "clip.265", "--fps", "15", "-o", "out.rtp"},
       "quillon-video: error: clip.265 holds no coded picture (no slice segment NAL unit)\n"},
      {"H.264 given as H.265", write("clip.264", no_vui), {"packetize", "clip.264", "--codec", "h265", "-o", "out.rtp"},
       "quillon-video: error: clip.264 is not an H.265 byte stream: NAL unit 0 at byte 4 has the type 51, which no "
       "byte stream holds\n"},
      {"byte stream without a rate", write("clip.264", no_vui), {"packetize", "clip.264", "-o", "out.rtp"},
       "quillon-video: error: clip.264 is a raw H.264 byte stream without timing information: give --fps\n"},
      {"container at another rate", inputs({"clip.mp4"}), {"packetize", "clip.mp4", "--fps", "25", "-o", "out.rtp"},
       "quillon-video: error: the frame rate --fps 25 does not match that of clip.mp4 (15 frames/s)\n"},
      {"empty sent stream", write("sent.rtp", ""), {"depacketize", "sent.rtp", "--sent", "sent.rtp", "-o", "out.264"},
       "quillon-video: error: sent.rtp holds no RTP packets\n"},
      {"not RTP", write("received.rtp", std::string("\4\0\0\0\0\0\0\0abcd", 12)), {"depacketize", "received.rtp", "-o", "out.264"},
       "quillon-video: error: received.rtp: record 0 is not an RTP version 2 packet\n"},
      {"cut record", write("received.rtp", std::string("\x40\0\0\0\0\0\0\0abcd", 12)), {"depacketize", "received.rtp", "-o", "out.264"},
       "quillon-video: error: received.rtp: record 0 at byte 0: truncated record: fewer than 64 packet bytes follow\n"},
      {"another stream", [](const ScratchDir& dir) {
         copy_inputs(dir, {"clip.264", "sent.rtp"});
         // The same clip under SSRC 7 makes a well-formed stream, so the differing SSRC is what
         // evaluate has to notice.
         run_video(dir, {"packetize", "clip.264", "--fps", "15", "--ssrc", "7", "-o", "received.rtp"});
         std::remove(dir.path_of("clip.264").c_str());
       }, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp", "--csv", "frames.csv"},
       "quillon-video: error: received.rtp belongs to another RTP stream than sent.rtp (its SSRC differs)\n"},
      {"sequence numbers that do not fit", [](const ScratchDir& dir) {
         copy_inputs(dir, {"clip.264"});
         run_video(dir, {"packetize", "clip.264", "--fps", "15", "--ssrc", "7", "-o", "sent.rtp"});
         // Both streams carry SSRC 7, which gets them past the check of the case above. Seed 2
         // draws another first sequence number and timestamp offset, so record 0 matches no sent
         // packet.
         run_video(dir, {"packetize", "clip.264", "--fps", "15", "--ssrc", "7", "--seed", "2", "-o", "received.rtp"});
         std::remove(dir.path_of("clip.264").c_str());
       }, {"depacketize", "received.rtp", "--sent", "sent.rtp", "-o", "out.264"},
       "quillon-video: error: received.rtp: record 0 (sequence number 54666) is not a packet of the sent stream sent.rtp"
       " (no sent packet has its sequence number and RTP timestamp 2028037)\n"},
      {"another payload type", [](const ScratchDir& dir) {
         copy_inputs(dir, {"clip.264", "sent.rtp"});
         // Well-formed packets again, but with payload type 97 where the fixture has 96.
         run_video(dir, {"packetize", "clip.264", "--fps", "15", "--payload-type", "97", "-o", "received.rtp"});
         std::remove(dir.path_of("clip.264").c_str());
       }, {"depacketize", "received.rtp", "--sent", "sent.rtp", "-o", "out.264"},
       "quillon-video: error: received.rtp has RTP payload type 97 where the sent stream sent.rtp has 96\n"},
      {"no gnuplot for the plot", inputs({"sent.rtp"}),
       {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--csv", "frames.csv", "--plot", "quality.svg",
        "--gnuplot", "./no-gnuplot"},
       "quillon-video: error: cannot run ./no-gnuplot for the plot: No such file or directory\n"},
      {"reference at another rate", [](const ScratchDir& dir) {
         copy_inputs(dir, {"sent.rtp", "source.y4m"});
         std::string source = *dir.read("source.y4m");
         // Both rate tags are five characters long, so the header keeps its length and the
         // pictures after it stay intact; the rate is the one thing that differs. If the tag were
         // not found, replace would throw and the test would fail rather than pass by accident.
         source.replace(source.find("F15:1"), 5, "F25:1");
         dir.write("source.y4m", source);
       }, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--reference", "source.y4m", "--y4m", "shown.y4m", "--csv", "frames.csv"},
       "quillon-video: error: the frame rate of source.y4m (25 frames/s) does not match that of sent.rtp (15 frames/s)\n"},
      {"reference too short", [](const ScratchDir& dir) {
         copy_inputs(dir, {"sent.rtp", "source.y4m"});
         const std::string source = *dir.read("source.y4m");
         // Half the file ends inside a picture. For a source of 30 equal pictures behind a header
         // of H bytes, half is H/2 bytes short of the end of the fifteenth picture, which is
         // number 14 counted from 0.
         dir.write("source.y4m", source.substr(0, source.size() / 2));
       }, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp", "--reference", "source.y4m", "--y4m", "shown.y4m"},
       "quillon-video: error: source.y4m: picture 14 is cut off\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new directory per case, so nothing left by one case can hide or cause a failure in the
    // next.
    ScratchDir dir;
    c.prepare(dir);
    // Listed after prepare, so the files it made count as present. The same list after the run
    // shows that neither an output nor a temporary file was left behind.
    const auto before = dir.files();
    const RunResult run = run_video(dir, c.args);
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(dir.files(), before) << c.name;
  }
}

// A UDP datagram over IPv4 carries at most 65535 - 20 - 8 = 65507 bytes, after the IP and UDP
// headers. One byte more is a usage error, with status 2, and the second run shows that the limit
// itself is accepted.
TEST_F(VideoCliTest, NoMtuBeyondWhatAUdpDatagramCarries) {
  take({"clip.264"});
  const RunResult run = run_video(dir_, {"packetize", "clip.264", "--mtu", "65508", "-o", "out.rtp"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("65508 not in range 15 to 65507"), std::string::npos) << run.err;
  EXPECT_EQ(run_video(dir_, {"packetize", "clip.264", "--mtu", "65507", "-o", "out.rtp"}).exit_status, 0);
}

// A sent stream whose last slice is cut short does not decode cleanly.
TEST_F(VideoCliTest, TruncatedSentStreamIsAnError) {
  take({"clip.264"});
  // The cut at 3000 bytes falls inside a slice of frame 0. Packetizing still succeeds, as the next
  // line requires; the damage comes to light when evaluate decodes the stream.
  dir_.write("clip.264", dir_.read("clip.264")->substr(0, 3000));
  ASSERT_EQ(run_video(dir_, {"packetize", "clip.264", "--fps", "15", "-o", "sent.rtp"}).exit_status, 0);
  // The file serves as both sent and received stream, so no packet is lost and the error can come
  // only from the sent stream itself.
  const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "sent.rtp"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "quillon-video: error: sent.rtp does not decode cleanly: frame 0 has errors: a slice of it is"
                     " damaged or cut short (its last NAL unit, number 8 of the frame, ends in record 8 at byte 3013)\n");
}

// Joins packetize and depacketize by a pipe, so a report that strayed into standard output would
// corrupt the stream. The first program's report goes to report.txt, which leaves the second one's
// JSON alone on standard error.
TEST_F(VideoCliTest, StandardStreamsCarryTheStreams) {
  take({"clip.264", "sent.rtp"});
  const std::string video = QUILLON_VIDEO_BINARY;
  const RunResult run = quillon::testing::run_program(
      dir_, {"/bin/sh", "-c",
             video + " packetize - --fps 15 -o - <clip.264 2>report.txt | " + video +
                 " depacketize - -o - --json >back.264"});
  // A shell pipeline gives the status of its last command; a failure of packetize shows in the
  // checks of report.txt and back.264 instead.
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The report goes to standard error when standard output carries the stream.
  EXPECT_EQ(nlohmann::json::parse(run.err)["packets_received"], 93);
  EXPECT_NE(dir_.read("report.txt")->find("packets                        93\n"), std::string::npos);
  ASSERT_EQ(run_video(dir_, {"depacketize", "sent.rtp", "-o", "expected.264"}).exit_status, 0);
  // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two binary files.
  EXPECT_TRUE(dir_.read("back.264") == dir_.read("expected.264"));
}

// The container and the byte stream of one clip must yield the same video. No --fps is given, so
// the rate in the report has to come from the container.
TEST_F(VideoCliTest, ContainerInputGivesTheSamePackets) {
  take({"clip.mp4", "sent.rtp"});
  const RunResult run = run_video(dir_, {"packetize", "clip.mp4", "-o", "from-mp4.rtp", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["frames"], 30);
  EXPECT_EQ(report["frames_per_second"], 15.0);
  // The container's timestamps may round to an RTP tick more or less; the bytes are the same.
  ASSERT_EQ(run_video(dir_, {"depacketize", "from-mp4.rtp", "-o", "from-mp4.264"}).exit_status, 0);
  // Depacketizing both streams leaves out their RTP headers, so the comparison is one of NAL unit
  // bytes alone.
  ASSERT_EQ(run_video(dir_, {"depacketize", "sent.rtp", "-o", "expected.264"}).exit_status, 0);
  EXPECT_TRUE(dir_.read("from-mp4.264") == dir_.read("expected.264"));
}

TEST_F(VideoCliTest, ReferenceSourceAndPlot) {
  take({"sent.rtp", "source.y4m"});
  // Drops packet 40 and nothing else, which is the one lost packet that the summary must report.
  filter_stream(dir_, "sent.rtp", "received.rtp", [](std::size_t i, const RtpPacket&) { return i != 40; });
  const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp",
                                         "--reference", "source.y4m", "--plot", "quality.svg", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Neither the CSV nor the plot goes to standard output here, so the report does, and standard
  // error stays empty.
  EXPECT_EQ(run.err, "");
  const nlohmann::json summary = nlohmann::json::parse(run.out);
  // Against the source even the intact frames lose a little to the coding.
  EXPECT_GT(summary["mean_psnr_db"].get<double>(), 25.0);
  EXPECT_LT(summary["mean_psnr_db"].get<double>(), 60.0);
  EXPECT_EQ(summary["packets_lost"], 1);
  // rfind with position 0 matches just at the start, so this asks whether the file begins as XML
  // does.
  EXPECT_EQ(dir_.read("quality.svg")->rfind("<?xml", 0), 0u);
}

TEST_F(VideoCliTest, LatePacketsCountAsLost) {
  take({"sent.rtp"});
  // Packets 10 to 19 are delivered 500 ms after they were sent, the rest after 10 ms.
  filter_stream(dir_, "sent.rtp", "early.rtp", [](std::size_t i, const RtpPacket&) { return i < 10 || i >= 20; });
  // Delivered 500 ms after sending, these ten miss the deadline of 200 ms used below, which the
  // others at 10 ms meet.
  filter_stream(dir_, "sent.rtp", "late.rtp", [](std::size_t i, const RtpPacket&) { return i >= 10 && i < 20; }, 500);
  // The late records are appended behind the early ones, so the file is in order of arrival and
  // not of sequence number.
  dir_.write("received.rtp", *dir_.read("early.rtp") + *dir_.read("late.rtp"));
  const RunResult run = run_video(dir_, {"depacketize", "received.rtp", "--sent", "sent.rtp", "--deadline-ms",
                                         "200", "-o", "out.264", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  // Late and lost are separate counts: the ten packets arrived, so none is lost, and
  // packets_received leaves them out, 93 - 10 = 83.
  EXPECT_EQ(report["packets_late"], 10);
  EXPECT_EQ(report["packets_lost"], 0);
  EXPECT_EQ(report["packets_received"], 83);
  // The CSV says the same per frame: lost ones never arrived, late ones came after the deadline.
  ASSERT_EQ(run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp", "--deadline-ms", "200",
                             "--csv", "frames.csv"}).exit_status, 0);
  int lost = 0;
  int late = 0;
  std::istringstream rows(*dir_.read("frames.csv"));
  std::string row;
  std::getline(rows, row);
  // The scan below picks columns by position, so their names and order are pinned first.
  EXPECT_EQ(row.substr(0, row.find(",psnr")), "frame,rtp_timestamp,send_ms,state,packets_sent,packets_lost,packets_late");
  while (std::getline(rows, row)) {
    int sent = 0, row_lost = 0, row_late = 0;
    // The starred fields are read and skipped and do not count in the result, so a well-formed row
    // gives 3. The state has to be lower-case letters, as that is what its pattern accepts.
    ASSERT_EQ(std::sscanf(row.c_str(), "%*d,%*u,%*d,%*[a-z],%d,%d,%d", &sent, &row_lost, &row_late), 3) << row;
    lost += row_lost;
    late += row_late;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(late, 10);
  // Without the sent stream there are no send times to measure a deadline from, so the option is
  // refused as wrong usage, with status 2.
  const RunResult without = run_video(dir_, {"depacketize", "received.rtp", "--deadline-ms", "200", "-o", "out.264"});
  EXPECT_EQ(without.exit_status, 2);
  EXPECT_EQ(without.err, "quillon-video: error: --deadline-ms requires --sent (see quillon-video depacketize --help)\n");
}

// The worst frames below the threshold, as PNG pictures of the shown and
// the reference picture side by side.
TEST_F(VideoCliTest, SnapshotsShowTheWorstFrames) {
  take({"sent.rtp"});
  // Drops packets 19, 39, 59 and 79, spreading the damage over the clip so that enough frames fall
  // below the threshold.
  filter_stream(dir_, "sent.rtp", "received.rtp", [](std::size_t i, const RtpPacket&) { return i % 20 != 19; });
  const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp", "--csv",
                                         "frames.csv", "--snapshots", "pictures", "--below", "40", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // PSNR comes first in the pair, so sorting puts the worst frame in front.
  std::vector<std::pair<double, int>> below;
  const std::vector<FrameFigures> rows = read_frames_csv(*dir_.read("frames.csv"));
  for (std::size_t f = 0; f < rows.size(); ++f) {
    // This must be the PSNR figure by which the command ranks its snapshots, and 40 the value
    // given to --below; otherwise the expected names would not match.
    if (rows[f].psnr_db[3] < 40) below.emplace_back(rows[f].psnr_db[3], static_cast<int>(f));
  }
  // More than eight candidates are needed, or the limit on the number of snapshots would not be
  // tested.
  ASSERT_GT(below.size(), 8u);
  std::sort(below.begin(), below.end());
  std::vector<int> worst;
  // Eight is kSnapshotFrames in video_commands.cc; a change there has to be followed here.
  for (std::size_t k = 0; k < 8; ++k) worst.push_back(below[k].second);
  // Back into frame order, since Snapshots::write gives its names by position and not by PSNR.
  std::sort(worst.begin(), worst.end());
  std::vector<std::string> expected;
  for (int f : worst) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", f);
    expected.push_back(name);
  }
  EXPECT_EQ(nlohmann::json::parse(run.out)["snapshots"], expected);
  for (const std::string& name : expected) {
    // A missing file becomes an empty string and fails the signature check, where dereferencing
    // the empty optional would be undefined.
    const std::string png = dir_.read("pictures/" + name).value_or("");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    // Decoded, 352 x 144 RGB: the picture and its reference side by side.
    ASSERT_TRUE(run_ffmpeg(dir_, {"-i", "pictures/" + name, "-f", "rawvideo", "-pix_fmt", "rgb24", "rgb.raw"}));
    // Two pictures of 176 x 144 at 3 bytes per pixel: 152064 bytes.
    EXPECT_EQ(dir_.read("rgb.raw")->size(), 2u * 176 * 144 * 3) << name;
  }
}

// A fixed-delay jitter buffer: frames 10 and 11 come 400 ms after the rest
// (which come 100 ms after they were sent); they are late whole, and the
// picture before them stays, unless the playout delay covers them.
TEST_F(VideoCliTest, PlayoutDelayFreezesTheFramesThatComeTooLate) {
  take({"sent.rtp"});
  // The clip's first RTP timestamp, from which frame numbers are counted. The result of loading is
  // not looked at, but at(0) throws if no packet was read.
  const std::uint32_t first = [&] {
    RtpPacketStream stream;
    std::string error;
    load_rtp_stream(dir_.path_of("sent.rtp"), false, &stream, &error);
    return stream.packets.at(0).header.rtp_timestamp;
  }();
  const auto late_frame = [first](const RtpPacket& p) {
    // At 90000 ticks per second and 15 frames/s a frame lasts 6000 ticks. Unsigned subtraction
    // stays right across a wrap: from 4294965296 to 4000 is 6000 ticks, so frame 1.
    const std::uint32_t frame = (p.header.rtp_timestamp - first) / 6000;
    return frame == 10 || frame == 11;
  };
  filter_stream(dir_, "sent.rtp", "early.rtp", [&](std::size_t, const RtpPacket& p) { return !late_frame(p); }, 100);
  filter_stream(dir_, "sent.rtp", "late.rtp", [&](std::size_t, const RtpPacket& p) { return late_frame(p); }, 500);
  dir_.write("received.rtp", *dir_.read("early.rtp") + *dir_.read("late.rtp"));
  struct Case {
    const char* delay_ms;
    int late, frozen, stalls;
  };
  // The late frames trail the rest by 500 - 100 = 400 ms, so a delay of 399 still loses them and
  // 400 just covers them. Frames 10 and 11 together hold five packets, and being neighbours they
  // make one stall of two frozen frames.
  for (const Case& c : {Case{"0", 5, 2, 1}, Case{"399", 5, 2, 1}, Case{"400", 0, 0, 0}}) {
    const RunResult run = run_video(dir_, {"evaluate", "--sent", "sent.rtp", "--received", "received.rtp",
                                           "--playout-delay-ms", c.delay_ms, "--json"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const nlohmann::json summary = nlohmann::json::parse(run.out);
    EXPECT_EQ(summary["packets_late"], c.late) << c.delay_ms;
    EXPECT_EQ(summary["packets_lost"], 0) << c.delay_ms;
    EXPECT_EQ(summary["frames_frozen"], c.frozen) << c.delay_ms;
    EXPECT_EQ(summary["stalls"], c.stalls) << c.delay_ms;
    // A frozen frame lasts 1000/15 ms, so two give about 133.3 ms. The floating-point constant
    // keeps this from being an integer division.
    EXPECT_EQ(summary["stalled_ms"], c.frozen * 1000.0 / 15) << c.delay_ms;
  }
}

}  // namespace
}  // namespace quillon::video::testing
