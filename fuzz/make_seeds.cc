// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every fuzz target, made with the project's own
// code: the test harness's parameter file and stream fixtures and the
// companion programs' writers. Usage: fuzz_seeds <directory>; one
// subdirectory per target.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/e2e.h"

#ifdef QUILLON_FUZZ_STREAM_TOOL
#include "tools/stream/pcap_export.h"
#include "tools/stream/rtpdump.h"
#endif
#ifdef QUILLON_FUZZ_PATTERN_TOOL
#include "tools/pattern/pattern_convert.h"
#endif
#ifdef QUILLON_FUZZ_VIDEO_TOOL
#include "quillon/rtp_stream_file.h"
#include "tools/rtp/rtp_header.h"
#include "tools/video/annexb_reader.h"
#include "tools/video/rtp_h264_packetizer.h"
#include "tools/video/rtp_h265.h"
#endif

namespace {

using quillon::testing::ParameterFile;
using quillon::testing::rtp_stream;

// Set once by main before the first seed is written; the paths of seeds and scratch files start
// from it.
std::string root;

// Writes one corpus file, making the target's directory on first use and replacing a file of the
// same name. The length comes from the string, so zero bytes inside a seed are kept. A failure
// ends the program.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string directory = root + "/" + target;
  std::filesystem::create_directories(directory);
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", directory.c_str(), name.c_str());
    std::exit(1);
  }
}

// A file that cannot be opened reads as an empty string; no error is reported here.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The settings of the seeds: each mode of the radio link agent and each
// system type.
std::vector<ParameterFile> parameter_files() {
  // The order of the returned list matters to the seed names: its index becomes the number in
  // settings-0 to settings-3 and run-0 to run-3.
  ParameterFile unacknowledged;
  ParameterFile acknowledged_limited;
  acknowledged_limited.acknowledged = "y";
  // Copied from the limited settings, so acknowledged is already "y" here.
  ParameterFile acknowledged_persistent = acknowledged_limited;
  acknowledged_persistent.fully_persistent = "y";
  ParameterFile cdma;
  cdma.system_type = "CDMA-2000";
  cdma.bitrate = "32";
  cdma.frame_size = "160";
  cdma.max_retransmissions.reset();
  return {unacknowledged, acknowledged_limited, acknowledged_persistent, cdma};
}

// An RTP version 2 packet of `size` bytes (sequence number `index`), so that
// the capture readers take it.
std::string rtp_packet(int index, int size) {
  // The size must be at least 12, because the header bytes up to index 11 are set without a check.
  // Bytes not set below, the timestamp among them, stay zero.
  std::string packet(static_cast<std::size_t>(size), '\0');
  // Version 2 in the top two bits, with no padding, extension or contributing sources.
  packet[0] = static_cast<char>(0x80);
  packet[1] = 96;
  // Only the low byte of the sequence number is set, so indexes above 255 would repeat.
  packet[3] = static_cast<char>(index);
  packet[8] = 0x11;
  packet[9] = 0x22;
  packet[10] = 0x33;
  packet[11] = 0x44;
  // The payload differs from packet to packet: byte 12 is 84 in packet 0 and 85 in packet 1.
  for (int i = 12; i < size; ++i) packet[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + index);
  return packet;
}

// Stands between the parts of a simulation seed, which are in this order: settings, pattern,
// stream, options.
const std::string kPartSeparator = "\n#quillon-fuzz#\n";

void parameter_scanner_seeds() {
  int n = 0;
  for (const ParameterFile& parameters : parameter_files()) {
    seed("parameter_scanner_fuzzer", "settings-" + std::to_string(n++), parameters.text());
  }
  // The default settings again with each line feed turned into a carriage return and line feed.
  std::string crlf;
  for (char c : ParameterFile().text()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  seed("parameter_scanner_fuzzer", "crlf", crlf);
}

void rtp_stream_seeds() {
  seed("rtp_stream_reader_fuzzer", "due-and-future",
       std::string(1, '\1') + rtp_stream({{40, 0, ""}, {20, 20, ""}, {13, 500, ""}, {12, 10, ""}}));
  // Three bytes follow the last whole record, fewer than a 32-bit size needs.
  seed("rtp_stream_reader_fuzzer", "stray-size-bytes",
       std::string(1, '\0') + rtp_stream({{30, 0, ""}}) + std::string(3, '\x01'));
  // substr applies to the stream alone, before the leading byte is added. The packets are 30 and
  // 50 bytes long, so a stream of 60 bytes ends before the second is complete.
  seed("rtp_stream_reader_fuzzer", "cut-in-packet",
       std::string(1, '\5') + rtp_stream({{30, 0, ""}, {50, 5, ""}}).substr(0, 60));
}

// Patterns under which most frames arrive intact, so that runs deliver
// packets, write output records and end on their own: no set bit at all, a
// lone set bit every 211 bytes, and one burst in an otherwise clean stretch.
std::vector<std::pair<std::string, std::string>> passing_patterns() {
  std::string sparse(1000, '\0');
  // Sets bytes 100, 311, 522, 733 and 944, one bit in each.
  for (std::size_t i = 100; i < sparse.size(); i += 211) sparse[i] = 0x10;
  std::string bursty(1000, '\0');
  // The burst is 120 bytes long, from 300 to 419, with every bit set.
  for (std::size_t i = 300; i < 420; ++i) bursty[i] = static_cast<char>(0xFF);
  return {{"clean", std::string(64, '\0')}, {"sparse", sparse}, {"bursty", bursty}};
}

// Each of the four settings is paired with the damaged pattern below and with the three passing
// ones, which makes 16 seeds; two special cases follow.
void simulation_seeds() {
  const std::string stream = rtp_stream({{40, 0, ""}, {60, 10, ""}, {20, 20, ""}, {100, 30, ""}, {12, 35, ""}, {80, 60, ""}});
  std::string pattern(64, '\0');
  // These three bytes hold 1, 2 and 8 set bits: a lone error, two at the ends of one byte, and a
  // full byte.
  pattern[5] = 0x01;
  pattern[20] = static_cast<char>(0x81);
  pattern[41] = static_cast<char>(0xFF);
  int n = 0;
  for (const ParameterFile& parameters : parameter_files()) {
    const std::string settings = parameters.text() + kPartSeparator;
    // The separator at the end leaves the options part present but empty.
    seed("simulation_fuzzer", "run-" + std::to_string(n), settings + pattern + kPartSeparator + stream + kPartSeparator);
    for (const auto& [name, passing] : passing_patterns()) {
      seed("simulation_fuzzer", name + "-" + std::to_string(n),
           settings + passing + kPartSeparator + stream + kPartSeparator);
    }
    ++n;
  }
  // The one seed here whose options part is filled.
  seed("simulation_fuzzer", "options",
       ParameterFile().text() + kPartSeparator + pattern + kPartSeparator + stream +
           kPartSeparator + "-p 7 -e pattern.bin -i input.rtp -o other.rtp");

  // Acknowledged mode, frames of 78 bytes of room: the first packet's SDU
  // fills frame 0, which is hit and resent at 20 ms; the second packet's SDU
  // completes in frame 1 at 20 ms and is held until the first is delivered.
  ParameterFile acknowledged;
  acknowledged.acknowledged = "y";
  std::string first_frame_hit(400, '\0');
  // Only the first byte is damaged; the other 399 are clean, so the resent frame can get through.
  first_frame_hit[0] = 0x01;
  seed("simulation_fuzzer", "held-in-order",
       acknowledged.text() + kPartSeparator + first_frame_hit + kPartSeparator +
           rtp_stream({{86, 0, ""}, {40, 0, ""}}) + kPartSeparator);
}

#ifdef QUILLON_FUZZ_STREAM_TOOL
// The capture writers work on paths, so the captures are first made in a scratch directory under
// the root, then read back and stored as seeds behind any leading byte their target takes.
void capture_seeds() {
  const std::string scratch = root + "/.scratch";
  std::filesystem::create_directories(scratch);
  std::string error;
  quillon::stream::PcapWriter pcap(quillon::stream::UdpEndpoints{}, 1700000000);
  quillon::stream::RtpdumpWriter rtpdump(quillon::stream::RtpdumpSource{});
  if (!pcap.open(scratch + "/seed.pcap", &error) || !rtpdump.open(scratch + "/seed.rtpdump", &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
  // Four packets of 20, 30, 40 and 50 bytes, stamped 0, 20, 40 and 60 ms; both writers get the
  // same records.
  for (int i = 0; i < 4; ++i) {
    const std::string bytes = rtp_packet(i, 20 + 10 * i);
    quillon::RtpRecord slot;
    slot.size = static_cast<std::int32_t>(bytes.size());
    slot.timestamp_ms = 20 * i;
    // The record owns its bytes, so each packet is copied into an array of its own.
    slot.data.reset(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), slot.data.get());
    if (!pcap.write(slot, static_cast<std::uint64_t>(i), &error) ||
        !rtpdump.write(slot, static_cast<std::uint64_t>(i), &error)) {
      std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
      std::exit(1);
    }
  }
  // Both files are committed before they are read back; slurp would not report a missing one.
  if (!pcap.commit(&error) || !rtpdump.commit(&error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
  const std::string capture = slurp(scratch + "/seed.pcap");
  // The same capture is stored twice and only the leading byte differs.
  seed("pcap_reader_fuzzer", "any", std::string(1, '\0') + capture);
  seed("pcap_reader_fuzzer", "port-and-ssrc", std::string(1, '\3') + capture);
  seed("rtpdump_reader_fuzzer", "four-packets", slurp(scratch + "/seed.rtpdump"));
  std::filesystem::remove_all(scratch);
}
#endif

#ifdef QUILLON_FUZZ_PATTERN_TOOL
// Links as the wcdma options describe them, one "name value" a line.
void wcdma_option_seeds() {
  seed("wcdma_options_fuzzer", "awgn", "bearer 64k\npropagation awgn\nebn0-db 2.5\n");
  seed("wcdma_options_fuzzer", "controlled",
       "bearer 12.2k\npropagation vehicular-a\nspeed-kmh 120\npower-control on\ntarget-bler 0.01\n"
       "tpc-step-db 0.5\ntpc-error 0.04\npc-delay-slots 2\n");
  // Sets the block layout value by value and writes the figure 10 as 1e1, so the corpus also holds
  // exponent notation.
  seed("wcdma_options_fuzzer", "custom",
       "bearer 384k\nblock-bits 100\nblocks-per-tti 3\ntti-ms 10\ncrc 8\ncode conv-1/2\nrate-match 0.75\n"
       "modulation bpsk\npropagation pedestrian-b\nspeed-kmh 0\nebn0-db 1e1\n");
  // 41 bytes is the least block_csv_fuzzer accepts: 8 + 4 + 1 + 4 and three doubles of 8. Byte 12
  // is the one it reads the CRC flag from, so the block counts as passed and its other figures are
  // zero.
  std::string block(41, '\0');
  block[12] = 1;
  seed("block_csv_fuzzer", "zeros", block);
}

void pattern_text_seeds() {
  const std::string binary = "\x01\x80\x00\xff\x10\x00\x00\x42";
  namespace pattern = quillon::pattern;
  pattern::ConvertOptions options;
  options.from = pattern::PatternForm::kBinary;
  options.to = pattern::PatternForm::kText;
  // Sixteen bits a line puts two pattern bytes on each line of text.
  options.bits_per_line = 16;
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fwrite(binary.data(), 1, binary.size(), in);
  std::rewind(in);
  std::string error;
  if (in == nullptr || out == nullptr || !pattern::convert_pattern(in, "seed", out, options, &error)) {
    std::fprintf(stderr, "fuzz_seeds: cannot convert the pattern seed: %s\n", error.c_str());
    std::exit(1);
  }
  // A stream just written to must be repositioned before it is read; this also flushes the text
  // and returns to its start.
  std::rewind(out);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(in);
  std::fclose(out);
  seed("pattern_text_fuzzer", "msb-first", std::string(1, '\x40') + text);
  seed("pattern_text_fuzzer", "lsb-first-flipped", std::string(1, '\x03') + text);
}
#endif

#ifdef QUILLON_FUZZ_VIDEO_TOOL
// A small H.264 byte stream of the shapes a real one has: parameter sets, an
// SEI, an IDR picture of two slices, then two pictures of one slice each.
std::string annexb_seed() {
  const std::vector<std::string> nal_units = {
      std::string("\x67\x42\xc0\x0b\xd9\x02\xc4\xec\x04\x40", 10), std::string("\x68\xcb\x83\xcb\x20", 5),
      std::string("\x06\x05\x04\xdc\x45\xe9\xbd\x80", 8), "\x65\x88" + std::string(700, '\x5a'),
      "\x65\x40\x11" + std::string(300, '\x33'), "\x41\x9a" + std::string(120, '\x21'),
      "\x41\x9a" + std::string(40, '\x77')};
  std::string stream;
  for (std::size_t i = 0; i < nal_units.size(); ++i) {
    // The first unit gets a four-byte start code and the others three bytes, so both forms occur.
    // The lengths are given because the literals begin with zero bytes. The whole stream comes to
    // 1214 bytes.
    stream += std::string(i == 0 ? "\0\0\0\1" : "\0\0\1", i == 0 ? 4 : 3) + nal_units[i];
  }
  return stream;
}

// A small H.265 byte stream: libx265's parameter sets of a QCIF clip, an
// IDR picture, a P picture of order count 4 and a B picture of count 2.
std::string h265_annexb_seed() {
  // Explicit lengths keep the zero bytes inside these literals. The last unit even begins with one
  // and would be cut to nothing without its length.
  const std::vector<std::string> nal_units = {
      std::string("\x40\x01\x0c\x01\xff\xff\x01\x60\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x1e\x95\x94\x09", 24),
      std::string("\x42\x01\x01\x01\x60\x00\x00\x03\x00\x90\x00\x00\x03\x00\x00\x03\x00\x1e\xa0\x16\x20\x24\x59"
                  "\x65\x65\x92\x4c\xaf\x01\x68\x08\x00\x00\x03\x00\x08\x00\x00\x03\x00\x78\x40", 42),
      std::string("\x44\x01\xc1\x72\xb4\x62\x40", 7), "\x28\x01\xac" + std::string(300, '\x5a'),
      "\x02\x01\xd0\x27" + std::string(100, '\x21'), std::string("\x00\x01\xe0\x5f", 4) + std::string(40, '\x77')};
  std::string stream;
  for (const std::string& nal : nal_units) stream += std::string("\0\0\0\1", 4) + nal;
  return stream;
}

void video_seeds() {
  const std::string stream = annexb_seed();
  seed("annexb_reader_fuzzer", "pictures", stream);
  seed("annexb_reader_fuzzer", "h265-pictures", h265_annexb_seed());
  // Zero bytes after the last NAL unit are allowed in a byte stream and belong to no unit.
  seed("annexb_reader_fuzzer", "trailing-zeros", stream + std::string(5, '\0'));
  std::vector<quillon::video::NalUnit> nal_units;
  std::vector<quillon::video::AccessUnit> units;
  std::string error;
  // The NAL units found below point into stream, so it must stay alive and unchanged until the
  // last packet is made.
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  if (!quillon::video::split_annexb(bytes, &nal_units, &error) ||
      !quillon::video::group_access_units(nal_units, &units, &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
  // Packetized with FU-A (small MTU), with STAP-A, and plainly; the first
  // byte is the depacketizer's options.
  for (const auto& [name, mtu, stap_a, options] : {std::tuple{"fragments", 100, false, 0},
                                                   std::tuple{"aggregates", 1400, true, 1},
                                                   std::tuple{"single", 1400, false, 6}}) {
    quillon::video::PacketizerSettings settings;
    // At 100 bytes the 702-byte slice cannot fit in one packet and has to be split.
    settings.mtu_bytes = static_cast<std::size_t>(mtu);
    settings.stap_a = stap_a;
    // Close to the top of the 16-bit range: after six packets, 65530 to 65535, the number wraps to
    // 0, so the fragmented stream crosses the wrap.
    settings.first_sequence = 65530;
    quillon::video::RtpH264Packetizer packetizer(settings);
    // The target reads bit 0 as keep-partial, bit 1 as the use of a deadline and the rest as its
    // milliseconds. So 0 sets neither, 1 keeps partial units, and 6 gives a deadline of 6 >> 2 = 1
    // ms.
    std::string file(1, static_cast<char>(options));
    for (std::size_t u = 0; u < units.size(); ++u) {
      // H.264 over RTP counts time at 90 kHz, so 6000 ticks are about 66.7 ms a picture. The
      // record times below step by 66 ms to match, and the packets of one picture share one time.
      packetizer.packetize(
          units[u], static_cast<std::uint32_t>(6000 * u),
          [&](std::span<const unsigned char> packet) {
            // The target parses a whole stream file, so each packet goes in behind its record
            // header of size and time.
            unsigned char header[quillon::RECORD_HEADER_BYTES];
            quillon::encode_record_header(static_cast<std::int32_t>(packet.size()),
                                          static_cast<std::int32_t>(66 * u), header);
            file.append(reinterpret_cast<const char*>(header), sizeof header);
            file.append(reinterpret_cast<const char*>(packet.data()), packet.size());
          });
    }
    seed("h264_depacketizer_fuzzer", name, file);
  }
  // An H.265 access unit (VPS, SPS, PPS, an IDR slice of 500 bytes) in FUs
  // and APs: a gap byte, a 16-bit size and the payload each.
  std::vector<std::vector<unsigned char>> h265_units;
  // Each pair is a NAL unit type and the unit's full size, its two header bytes included.
  for (const auto& [type, bytes] : {std::pair{32u, 24u}, std::pair{33u, 40u}, std::pair{34u, 8u}, std::pair{19u, 500u}}) {
    std::vector<unsigned char> nal(bytes, static_cast<unsigned char>(0x40 + type));
    // The type sits above the lowest bit of the first byte: 32 becomes 0x40 and 19 becomes 0x26.
    // The filler is never zero, so no start code can appear inside a unit.
    nal[0] = static_cast<unsigned char>(type << 1);
    // The low three bits carry the temporal id plus one, which must not be zero.
    nal[1] = 0x01;
    h265_units.push_back(std::move(nal));
  }
  // These spans view the buffers in h265_units, which must outlive both packetizer runs.
  const std::vector<std::span<const unsigned char>> h265_nal_units(h265_units.begin(), h265_units.end());
  for (const auto& [name, aggregate] : {std::pair{"fragments", false}, std::pair{"aggregates", true}}) {
    quillon::video::PacketizerSettings settings;
    settings.mtu_bytes = 100;
    settings.stap_a = aggregate;
    quillon::video::RtpH265Packetizer packetizer(settings);
    // A first byte of zero turns keep-partial off in the target.
    std::string file(1, '\0');
    packetizer.packetize(h265_nal_units, 0, [&](std::span<const unsigned char> packet) {
      // The RTP header is dropped because this target takes bare payloads and counts the sequence
      // numbers itself.
      const std::size_t payload = packet.size() - quillon::rtp::kRtpHeaderBytes;
      // A gap of zero steps the sequence number by exactly 1, so the seed has no loss.
      file += '\0';
      // High byte first: a payload of 88 bytes is written as 0x00 0x58.
      file += static_cast<char>(payload >> 8);
      file += static_cast<char>(payload & 0xff);
      file.append(reinterpret_cast<const char*>(packet.data()) + quillon::rtp::kRtpHeaderBytes,
                  payload);
    });
    seed("h265_depacketizer_fuzzer", name, file);
  }
}
#endif

}  // namespace

// Takes exactly one argument. Each group of seeds depends only on root, not on another group
// having run. The groups under a macro are written only when the build includes that tool, and the
// block table seed comes with the pattern tool's group.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
    return 1;
  }
  root = argv[1];
  parameter_scanner_seeds();
  rtp_stream_seeds();
  simulation_seeds();
#ifdef QUILLON_FUZZ_STREAM_TOOL
  capture_seeds();
#endif
#ifdef QUILLON_FUZZ_PATTERN_TOOL
  pattern_text_seeds();
  wcdma_option_seeds();
#endif
#ifdef QUILLON_FUZZ_VIDEO_TOOL
  video_seeds();
#endif
  return 0;
}
