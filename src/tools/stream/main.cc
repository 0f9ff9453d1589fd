// quillon-stream: makes, inspects, compares and converts the RTP stream files
// that quillon reads and writes. Each subcommand is a few lines here around
// the pieces in this folder; errors go to stderr as one line and give exit
// status 1, and an output file appears only when complete.
#include <CLI/CLI.hpp>

#include <arpa/inet.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tools/common/atomic_output_file.h"
#include "tools/stream/compare.h"
#include "tools/stream/dump.h"
#include "tools/stream/pcap_export.h"
#include "tools/stream/pcap_import.h"
#include "tools/stream/retime.h"
#include "tools/stream/rtpdump.h"
#include "tools/stream/stream_io.h"
#include "tools/stream/stream_summary.h"
#include "tools/stream/synth.h"

namespace quillon::tools {
namespace {

constexpr char kProgram[] = "quillon-stream";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return 1;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str());
}

// Results on stdout are only complete if they could be written.
int finish_stdout() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return 0;
}

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
  in_addr address;
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

// Decimal or 0x-prefixed hexadecimal, 32 bits.
std::optional<std::uint32_t> parse_ssrc(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Calls `each` with every record of `path`; returns an exit status.
template <typename Each>
int for_each_record(const std::string& path, Each each) {
  StreamReader reader;
  std::string error;
  if (!reader.open(path, &error)) return fail(error);
  PacketSlot record;
  for (;;) {
    const std::uint64_t index = reader.record_index();
    const StreamReader::Result result = reader.next(record, &error);
    if (result == StreamReader::Result::kError) return fail(error);
    if (result == StreamReader::Result::kEnd) return 0;
    if (!each(index, record, &error)) return fail(error);
  }
}

int run_info(const std::string& path, bool json) {
  StreamSummary summary;
  const int status = for_each_record(path, [&](std::uint64_t, PacketSlot& record, std::string*) {
    summary.add(record);
    return true;
  });
  if (status != 0) return status;
  if (json) {
    summary.write_json(stdout);
  } else {
    summary.write_text(stdout);
  }
  return finish_stdout();
}

int run_dump(const std::string& path, bool csv) {
  const DumpFormat format = csv ? DumpFormat::kCsv : DumpFormat::kText;
  write_dump_heading(stdout, format);
  const int status =
      for_each_record(path, [&](std::uint64_t index, PacketSlot& record, std::string*) {
        write_dump_line(stdout, format, index, record);
        return true;
      });
  if (status != 0) return status;
  return finish_stdout();
}

int run_compare(const std::string& input_path, const std::string& output_path,
                const std::string& csv_path, bool list_packets) {
  StreamReader input;
  StreamReader output;
  std::string error;
  if (!input.open(input_path, &error) || !output.open(output_path, &error)) {
    return fail(error);
  }
  AtomicOutputFile csv;
  if (!csv_path.empty()) {
    if (!csv.open(csv_path, &error)) return fail(error);
    std::fputs("input_index,size_bytes,send_ms,fate,output_index,delivery_ms,delay_ms\n",
               csv.stream());
  }
  auto on_packet = [&](const PacketFate& fate) {
    if (!csv_path.empty()) {
      if (fate.delivered) {
        std::fprintf(csv.stream(),
                     "%" PRIu64 ",%" PRId32 ",%" PRId32 ",delivered,%" PRIu64 ",%" PRId32
                     ",%" PRId64 "\n",
                     fate.input_index, fate.size_bytes, fate.send_ms, fate.output_index,
                     fate.delivery_ms, fate.delay_ms());
      } else {
        std::fprintf(csv.stream(), "%" PRIu64 ",%" PRId32 ",%" PRId32 ",lost,,,\n",
                     fate.input_index, fate.size_bytes, fate.send_ms);
      }
    }
    if (list_packets) {
      if (fate.delivered) {
        std::printf("packet %" PRIu64 ": delivered, sent %" PRId32 " ms, arrived %" PRId32
                    " ms, delay %" PRId64 " ms\n",
                    fate.input_index, fate.send_ms, fate.delivery_ms, fate.delay_ms());
      } else {
        std::printf("packet %" PRIu64 ": lost, sent %" PRId32 " ms\n", fate.input_index,
                    fate.send_ms);
      }
    }
  };
  CompareSummary summary;
  if (!compare_streams(input, output, on_packet, &summary, &error)) return fail(error);
  if (!csv_path.empty() && !csv.commit(&error)) return fail(error);
  summary.write_text(stdout);
  return finish_stdout();
}

int run_synth(const SynthOptions& options, const std::string& output_path) {
  const std::string problem = check_synth_options(options);
  if (!problem.empty()) return fail(problem);
  StreamWriter writer;
  std::string error;
  if (!writer.open(output_path, &error)) return fail(error);
  auto sink = [&](const PacketSlot& record, std::string* sink_error) {
    return writer.write(record, sink_error);
  };
  if (!synthesize(options, sink, &error) || !writer.commit(&error)) return fail(error);
  return 0;
}

int run_retime(const std::string& input_path, const std::string& output_path,
               std::uint32_t clock_rate_hz) {
  StreamWriter writer;
  std::string error;
  if (!writer.open(output_path, &error)) return fail(error);
  Retimer retimer(clock_rate_hz);
  const int status = for_each_record(
      input_path, [&](std::uint64_t index, PacketSlot& record, std::string* each_error) {
        if (!retimer.retime(record, index, each_error)) {
          *each_error = input_path + ": " + *each_error;
          return false;
        }
        return writer.write(record, each_error);
      });
  if (status != 0) return status;
  if (!writer.commit(&error)) return fail(error);
  return 0;
}

int run_from_pcap(const std::string& capture_path, const std::string& output_path,
                  std::optional<std::uint16_t> port, const std::string& ssrc_text) {
  PcapSelection selection;
  selection.port = port;
  if (!ssrc_text.empty()) {
    selection.ssrc = parse_ssrc(ssrc_text);
    if (!selection.ssrc) return fail("--ssrc " + ssrc_text + " is not a 32-bit number");
  }
  StreamWriter writer;
  std::string error;
  if (!writer.open(output_path, &error)) return fail(error);
  PcapImportReport report;
  if (!import_pcap(capture_path, selection, writer, &report, &error)) return fail(error);
  if (report.incomplete_frames > 0) {
    warn("skipped " + std::to_string(report.incomplete_frames) +
         " frames whose datagram was not captured whole (snap length or IP fragments)");
  }
  if (!writer.commit(&error)) return fail(error);
  return 0;
}

int run_to_pcap(const std::string& input_path, const std::string& capture_path,
                const UdpEndpoints& endpoints, std::int64_t epoch_seconds) {
  PcapWriter writer(endpoints, epoch_seconds);
  std::string error;
  if (!writer.open(capture_path, &error)) return fail(error);
  const int status = for_each_record(
      input_path, [&](std::uint64_t index, PacketSlot& record, std::string* each_error) {
        return writer.write(record, index, each_error);
      });
  if (status != 0) return status;
  if (!writer.commit(&error)) return fail(error);
  return 0;
}

int run_from_rtpdump(const std::string& dump_path, const std::string& output_path) {
  std::FILE* file = std::fopen(dump_path.c_str(), "rb");
  if (file == nullptr) return fail("cannot open " + dump_path + ": " + std::strerror(errno));
  StreamWriter writer;
  std::string error;
  RtpdumpReport report;
  bool ok = writer.open(output_path, &error);
  if (ok) {
    ok = read_rtpdump(
        file, dump_path,
        [&](const PacketSlot& record, std::string* sink_error) {
          return writer.write(record, sink_error);
        },
        &report, &error);
  }
  std::fclose(file);
  if (!ok) return fail(error);
  if (report.rtp_packets == 0) return fail(dump_path + ": no RTP packets");
  if (report.incomplete_packets > 0) {
    warn("skipped " + std::to_string(report.incomplete_packets) +
         " packets stored shorter than their RTP length");
  }
  if (!writer.commit(&error)) return fail(error);
  return 0;
}

int run_to_rtpdump(const std::string& input_path, const std::string& dump_path,
                   const RtpdumpSource& source) {
  RtpdumpWriter writer(source);
  std::string error;
  if (!writer.open(dump_path, &error)) return fail(error);
  const int status = for_each_record(
      input_path, [&](std::uint64_t index, PacketSlot& record, std::string* each_error) {
        return writer.write(record, index, each_error);
      });
  if (status != 0) return status;
  if (!writer.commit(&error)) return fail(error);
  return 0;
}

int run(int argc, char** argv) {
  CLI::App app{"Makes, inspects, compares and converts quillon's RTP stream files "
               "(records of size, timestamp in ms, RTP packet).",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + QUILLON_VERSION);
  app.require_subcommand(1);

  std::string input_path;
  std::string output_path;
  bool json = false;
  CLI::App* info = app.add_subcommand("info", "Counts, sizes, times, bitrate and RTP header facts of a stream file");
  info->add_option("FILE", input_path, "RTP stream file")->required();
  info->add_flag("--json", json, "Write the facts as one JSON object");

  bool csv = false;
  CLI::App* dump = app.add_subcommand("dump", "One line per record: index, size, timestamp, RTP header fields");
  dump->add_option("FILE", input_path, "RTP stream file")->required();
  dump->add_flag("--csv", csv, "Comma-separated values with a heading line");

  std::string compare_output_path;
  std::string csv_path;
  bool list_packets = false;
  CLI::App* compare = app.add_subcommand(
      "compare", "Match a simulation's output stream to its input: losses, loss runs, delays");
  compare->add_option("INPUT", input_path, "the stream the simulator was given")->required();
  compare->add_option("OUTPUT", compare_output_path, "the stream the simulator wrote")->required();
  compare->add_option("--csv", csv_path, "Write one line per input packet to this CSV file");
  compare->add_flag("--packets", list_packets, "List every input packet's fate before the summary");

  SynthOptions synth_options;
  std::string profile = "video";
  double kbps = 0;
  std::uint32_t clock_rate_hz = 0;
  unsigned payload_type = 0;
  std::string ssrc_text;
  CLI::App* synth = app.add_subcommand("synth", "Write a synthetic RTP stream (video frames or audio packets)");
  synth->add_option("-o,--output", output_path, "Stream file to write")->required();
  synth->add_option("--profile", profile, "video or audio")
      ->check(CLI::IsMember({"video", "audio"}))->capture_default_str();
  synth->add_option("--seconds", synth_options.seconds, "Length of the stream")->capture_default_str();
  synth->add_option("--seed", synth_options.seed, "Seed; the same seed gives the same file everywhere")
      ->capture_default_str();
  CLI::Option* kbps_option = synth->add_option("--kbps", kbps, "Target bitrate, RTP headers included (default 64 video, 12.2 audio)");
  CLI::Option* clock_option = synth->add_option("--clock-rate", clock_rate_hz, "RTP clock in Hz (default 90000 video, 8000 audio)")
      ->check(CLI::Range(1u, Retimer::kMaxClockRateHz));
  CLI::Option* payload_type_option = synth->add_option("--payload-type", payload_type, "RTP payload type (default 96 video, 97 audio)")
      ->check(CLI::Range(0u, 127u));
  synth->add_option("--ssrc", ssrc_text, "SSRC, decimal or 0x hex (default drawn from the seed)");
  synth->add_option("--fps", synth_options.fps, "video: frames per second")->capture_default_str();
  synth->add_option("--gop", synth_options.gop, "video: an I-frame every this many frames")->capture_default_str();
  synth->add_option("--iframe-ratio", synth_options.iframe_ratio, "video: I-frame size over other frames' size")
      ->capture_default_str();
  synth->add_option("--mtu", synth_options.mtu_bytes, "video: largest packet in bytes, RTP header included")
      ->capture_default_str();
  synth->add_option("--ptime", synth_options.ptime_ms, "audio: ms of audio per packet")->capture_default_str();

  std::uint32_t retime_clock_hz = 90000;
  CLI::App* retime = app.add_subcommand("retime", "Set each record's timestamp from its RTP timestamp");
  retime->add_option("FILE", input_path, "RTP stream file to read")->required();
  retime->add_option("-o,--output", output_path, "Stream file to write (may be FILE itself)")->required();
  retime->add_option("--clock-rate", retime_clock_hz, "RTP clock in Hz")
      ->check(CLI::Range(1u, Retimer::kMaxClockRateHz))->capture_default_str();

  std::optional<std::uint16_t> port;
  CLI::App* from_pcap = app.add_subcommand("from-pcap", "Turn the RTP packets of a pcap or pcapng capture into a stream file");
  from_pcap->add_option("CAPTURE", input_path, "capture file")->required();
  from_pcap->add_option("-o,--output", output_path, "Stream file to write")->required();
  from_pcap->add_option("--port", port, "Take UDP datagrams from or to this port");
  from_pcap->add_option("--ssrc", ssrc_text, "Take the RTP stream with this SSRC (decimal or 0x hex)");

  UdpEndpoints endpoints;
  std::string source_text = "10.0.0.1";
  std::string destination_text = "10.0.0.2";
  std::int64_t epoch_seconds = 0;
  CLI::App* to_pcap = app.add_subcommand("to-pcap", "Write a stream file as a pcap of Ethernet/IPv4/UDP packets");
  to_pcap->add_option("FILE", input_path, "RTP stream file")->required();
  to_pcap->add_option("-o,--output", output_path, "Capture file to write")->required();
  to_pcap->add_option("--src", source_text, "Source IPv4 address")->capture_default_str();
  to_pcap->add_option("--dst", destination_text, "Destination IPv4 address")->capture_default_str();
  to_pcap->add_option("--src-port", endpoints.source_port, "Source UDP port")->capture_default_str();
  to_pcap->add_option("--dst-port", endpoints.destination_port, "Destination UDP port")->capture_default_str();
  to_pcap->add_option("--epoch", epoch_seconds, "Unix time in seconds of timestamp 0")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{UINT32_MAX}))->capture_default_str();

  CLI::App* from_rtpdump = app.add_subcommand("from-rtpdump", "Turn an rtpdump file (RTP tools) into a stream file");
  from_rtpdump->add_option("FILE", input_path, "rtpdump file")->required();
  from_rtpdump->add_option("-o,--output", output_path, "Stream file to write")->required();

  RtpdumpSource rtpdump_source;
  std::string address_text = "10.0.0.2";
  std::uint32_t start_seconds = 0;
  CLI::App* to_rtpdump = app.add_subcommand("to-rtpdump", "Write a stream file as an rtpdump file (RTP tools)");
  to_rtpdump->add_option("FILE", input_path, "RTP stream file")->required();
  to_rtpdump->add_option("-o,--output", output_path, "rtpdump file to write")->required();
  to_rtpdump->add_option("--address", address_text, "IPv4 address in the header")->capture_default_str();
  to_rtpdump->add_option("--port", rtpdump_source.port, "UDP port in the header")->capture_default_str();
  to_rtpdump->add_option("--epoch", start_seconds, "Unix time in seconds of offset 0")->capture_default_str();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (info->parsed()) return run_info(input_path, json);
  if (dump->parsed()) return run_dump(input_path, csv);
  if (compare->parsed()) {
    return run_compare(input_path, compare_output_path, csv_path, list_packets);
  }
  if (synth->parsed()) {
    synth_options.profile = profile == "audio" ? SynthProfile::kAudio : SynthProfile::kVideo;
    if (*kbps_option) synth_options.kbps = kbps;
    if (*clock_option) synth_options.clock_rate_hz = clock_rate_hz;
    if (*payload_type_option) synth_options.payload_type = payload_type;
    if (!ssrc_text.empty()) {
      synth_options.ssrc = parse_ssrc(ssrc_text);
      if (!synth_options.ssrc) return fail("--ssrc " + ssrc_text + " is not a 32-bit number");
    }
    return run_synth(synth_options, output_path);
  }
  if (retime->parsed()) return run_retime(input_path, output_path, retime_clock_hz);
  if (from_pcap->parsed()) return run_from_pcap(input_path, output_path, port, ssrc_text);
  if (to_pcap->parsed()) {
    const auto source = parse_ipv4(source_text);
    const auto destination = parse_ipv4(destination_text);
    if (!source) return fail("--src " + source_text + " is not an IPv4 address");
    if (!destination) return fail("--dst " + destination_text + " is not an IPv4 address");
    endpoints.source_address = *source;
    endpoints.destination_address = *destination;
    return run_to_pcap(input_path, output_path, endpoints, epoch_seconds);
  }
  if (from_rtpdump->parsed()) return run_from_rtpdump(input_path, output_path);
  if (to_rtpdump->parsed()) {
    const auto address = parse_ipv4(address_text);
    if (!address) return fail("--address " + address_text + " is not an IPv4 address");
    rtpdump_source.address = *address;
    rtpdump_source.start_seconds = start_seconds;
    return run_to_rtpdump(input_path, output_path, rtpdump_source);
  }
  return fail("no subcommand given");
}

}  // namespace
}  // namespace quillon::tools

int main(int argc, char** argv) {
  try {
    return quillon::tools::run(argc, argv);
  } catch (const std::exception& e) {
    return quillon::tools::fail(e.what());
  } catch (...) {
    return quillon::tools::fail("unexpected failure");
  }
}
