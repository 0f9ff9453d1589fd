// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/stream_tool.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/rtp/rtp_header.h"
#include "tools/stream/retime.h"
#include "tools/stream/stream_commands.h"

namespace quillon::stream {

namespace {

// The two file names most commands take.
struct Files {
  // Stays empty for commands that read no stream file, such as synth and receive.
  std::string input;
  // Stays empty for commands that take no output file: info, dump and send.
  std::string output;
};

// A command that reads one stream file and has one switch: info and dump.
tools::Command add_reading_command(CLI::App& app, const std::string& name, const std::string& about,
                                   const std::string& flag, const std::string& flag_about,
                                   int (*command)(const std::string& path, bool flag)) {
  struct Options : Files {
    bool flag = false;
  };
  // CLI11 keeps references to these fields and fills them during parsing, after this function has
  // returned. The shared pointer, copied into the returned action, keeps them alive until the
  // command has run. The other add_ functions use the same pattern; options in a plain local would
  // leave dangling references.
  auto o = std::make_shared<Options>();
  CLI::App* subcommand = app.add_subcommand(name, about);
  subcommand->add_option("FILE", o->input, "RTP stream file ('-': standard input)")->required();
  subcommand->add_flag(flag, o->flag, flag_about);
  // Nothing is read here. The action looks up the path and the flag when it is called, which must
  // be after parsing, or it would see the empty path and false.
  return {subcommand, [o, command] { return command(o->input, o->flag); }};
}

// Supplies only the names and texts; add_reading_command does the registration. The switch reaches
// info_command as its bool argument, true for JSON.
tools::Command add_info(CLI::App& app) {
  return add_reading_command(app, "info", "Counts, sizes, times, bitrate and RTP header facts of a stream file",
                             "--json", "Write the facts as one JSON object", info_command);
}

// Shares add_reading_command with info, so a change to that function's FILE argument or switch
// handling affects both commands. Here the bool argument means CSV.
tools::Command add_dump(CLI::App& app) {
  return add_reading_command(app, "dump", "One line per record: index, size, timestamp, RTP header fields",
                             "--csv", "Comma-separated values with a heading line", dump_command);
}

tools::Command add_compare(CLI::App& app) {
  struct Options : Files {
    // Empty when --csv is not given, and handed to compare_command in that state; '-' is a name
    // like any other at this level.
    std::string csv;
    bool list_packets = false;
    bool json = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* compare = app.add_subcommand(
      "compare", "Match a simulation's output stream to its input: losses, loss runs, delays");
  compare->add_option("INPUT", o->input, "the stream the simulator was given (a file: it is read more than once)")->required();
  compare->add_option("OUTPUT", o->output, "the stream the simulator wrote ('-': standard input)")->required();
  compare->add_option("--csv", o->csv, "Write one line per input packet to this CSV file ('-': standard output)");
  // The option pointer is kept only so that --json can exclude it below. The per-packet list and
  // the single JSON object would otherwise both be asked for in one run; giving both is a parse
  // error, in either order.
  CLI::Option* packets =
      compare->add_flag("--packets", o->list_packets, "List every input packet's fate before the summary");
  compare->add_flag("--json", o->json, "Write the summary as one JSON object")->excludes(packets);
  return {compare, [o] { return compare_command(o->input, o->output, o->csv, o->list_packets, o->json); }};
}

tools::Command add_synth(CLI::App& app) {
  struct Options : Files {
    // Options whose default does not depend on the profile are bound straight to this struct, so
    // the help text shows the defaults written in SynthOptions. The fields below hold those that
    // need a further step before they can be stored in it.
    SynthOptions synth;
    std::string profile = "video";
    double kbps = 0;
    std::uint32_t clock_rate_hz = 0;
    unsigned payload_type = 0;
    std::string ssrc;
    // These three pointers tell "not given" from "given", which the plain values cannot do. They
    // are owned by the subcommand, and they are needed because the defaults of these options
    // differ between video and audio.
    CLI::Option* kbps_option = nullptr;
    CLI::Option* clock_option = nullptr;
    CLI::Option* payload_type_option = nullptr;
  };
  auto o = std::make_shared<Options>();
  CLI::App* synth = app.add_subcommand("synth", "Write a synthetic RTP stream (video frames or audio packets)");
  synth->add_option("-o,--output", o->output, "Stream file to write ('-': standard output)")->required();
  // The membership check leaves just two possible values, so the action can treat anything other
  // than "audio" as video.
  synth->add_option("--profile", o->profile, "video or audio")
      ->check(CLI::IsMember({"video", "audio"}))->capture_default_str();
  synth->add_option("--seconds", o->synth.seconds, "Length of the stream")->capture_default_str();
  synth->add_option("--seed", o->synth.seed, "Seed; the same seed gives the same file everywhere")
      ->capture_default_str();
  o->kbps_option = synth->add_option("--kbps", o->kbps,
      "video: bitrate of the RTP packets, their headers included (default 64); audio: the codec's "
      "bitrate, the payload alone, each packet adding its 12-byte RTP header (default 12.2: 31 "
      "payload bytes every 20 ms, 43-byte packets, 17.2 kbit/s in all)");
  o->clock_option = synth->add_option("--clock-rate", o->clock_rate_hz, "RTP clock in Hz (default 90000 video, 8000 audio)")
      ->check(CLI::Range(1u, Retimer::kMaxClockRateHz));
  o->payload_type_option = synth->add_option("--payload-type", o->payload_type, "RTP payload type (default 96 video, 97 audio)")
      ->check(CLI::Range(0u, 127u));
  // Read as text because it may be decimal or hex; the action parses it and reports a bad value
  // itself.
  synth->add_option("--ssrc", o->ssrc, "SSRC, decimal or 0x hex (default drawn from the seed)");
  synth->add_option("--fps", o->synth.fps, "video: frames per second")->capture_default_str();
  synth->add_option("--gop", o->synth.gop, "video: an I-frame every this many frames")->capture_default_str();
  synth->add_option("--iframe-ratio", o->synth.iframe_ratio, "video: I-frame size over other frames' size")
      ->capture_default_str();
  synth->add_option("--mtu", o->synth.mtu_bytes, "video: largest packet in bytes, RTP header included")
      ->capture_default_str();
  synth->add_option("--ptime", o->synth.ptime_ms, "audio: ms of audio per packet")->capture_default_str();
  return {synth, [o] {
            // Works on a copy, so the parsed options stay as the user gave them.
            SynthOptions options = o->synth;
            options.profile = o->profile == "audio" ? SynthProfile::kAudio : SynthProfile::kVideo;
            // An Option converts to true when it appeared on the command line. Without --kbps the
            // optional stays empty, and the profile's own default applies, 64 or 12.2. Copying the
            // 0 regardless would count as a chosen rate, and check_synth_options rejects a rate of
            // 0. The clock rate and payload type follow the same rule.
            if (*o->kbps_option) options.kbps = o->kbps;
            if (*o->clock_option) options.clock_rate_hz = o->clock_rate_hz;
            if (*o->payload_type_option) options.payload_type = o->payload_type;
            if (!o->ssrc.empty()) {
              // An empty result means the text did not parse. It must be caught here, because an
              // empty ssrc in SynthOptions means "draw one from the seed", and a mistyped value
              // would silently give a random SSRC.
              options.ssrc = rtp::parse_ssrc(o->ssrc);
              if (!options.ssrc)
                return tools::fail("--ssrc " + o->ssrc + " is not a 32-bit number");
            }
            return synth_command(options, o->output);
          }};
}

tools::Command add_retime(CLI::App& app) {
  struct Options : Files {
    // The video clock. A stream with another clock needs --clock-rate: a step of 160 ticks is 20
    // ms at 8000 Hz, but under 2 ms at 90000 Hz.
    std::uint32_t clock_rate_hz = 90000;
  };
  auto o = std::make_shared<Options>();
  CLI::App* retime = app.add_subcommand("retime", "Set each record's timestamp from its RTP timestamp");
  retime->add_option("FILE", o->input, "RTP stream file to read ('-': standard input)")->required();
  retime->add_option("-o,--output", o->output, "Stream file to write, not FILE itself ('-': standard output)")->required();
  retime->add_option("--clock-rate", o->clock_rate_hz, "RTP clock in Hz")
      ->check(CLI::Range(1u, Retimer::kMaxClockRateHz))->capture_default_str();
  return {retime, [o] { return retime_command(o->input, o->output, o->clock_rate_hz); }};
}

tools::Command add_from_pcap(CLI::App& app) {
  struct Options : Files {
    // An optional, so that "no port given" stays distinct from every port number, 0 included.
    std::optional<std::uint16_t> port;
    std::string ssrc;
  };
  auto o = std::make_shared<Options>();
  CLI::App* from_pcap = app.add_subcommand("from-pcap", "Turn the RTP packets of a pcap or pcapng capture into a stream file");
  from_pcap->add_option("CAPTURE", o->input, "capture file, pcap or pcapng ('-': standard input)")->required();
  from_pcap->add_option("-o,--output", o->output, "Stream file to write ('-': standard output)")->required();
  from_pcap->add_option("--port", o->port, "Take UDP datagrams from or to this port");
  from_pcap->add_option("--ssrc", o->ssrc, "Take the RTP stream with this SSRC (decimal or 0x hex)");
  // The SSRC goes on as text, empty when not given; unlike in synth, it is not parsed at this
  // level.
  return {from_pcap, [o] { return from_pcap_command(o->input, o->output, o->port, o->ssrc); }};
}

tools::Command add_to_pcap(CLI::App& app) {
  struct Options : Files {
    UdpEndpoints endpoints;
    // Addresses are kept as text until the action runs, which lets the help show these defaults
    // and lets a bad address be reported under the option's name. The ports need no such step and
    // are bound directly to endpoints.
    std::string source = "10.0.0.1";
    std::string destination = "10.0.0.2";
    std::int64_t epoch_seconds = 0;
    std::string format;
  };
  auto o = std::make_shared<Options>();
  CLI::App* to_pcap = app.add_subcommand(
      "to-pcap", "Write a stream file as a pcap or pcapng capture of Ethernet/IPv4/UDP packets");
  to_pcap->add_option("FILE", o->input, "RTP stream file ('-': standard input)")->required();
  to_pcap->add_option("-o,--output", o->output, "Capture file to write ('-': standard output)")->required();
  to_pcap->add_option("--src", o->source, "Source IPv4 address")->capture_default_str();
  to_pcap->add_option("--dst", o->destination, "Destination IPv4 address")->capture_default_str();
  to_pcap->add_option("--src-port", o->endpoints.source_port, "Source UDP port")->capture_default_str();
  to_pcap->add_option("--dst-port", o->endpoints.destination_port, "Destination UDP port")->capture_default_str();
  // The upper limit is the largest number of seconds that fits the unsigned 32-bit field of a
  // classic pcap record. The variable itself is 64 bits wide, so the range check sees the value
  // before any narrowing.
  to_pcap->add_option("--epoch", o->epoch_seconds, "Unix time in seconds of timestamp 0")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{UINT32_MAX}))->capture_default_str();
  // Has no default to show: an empty format means that the output's name decides.
  to_pcap->add_option("--format", o->format,
                      "pcap or pcapng (default: pcapng when the output's name ends in .pcapng, else pcap)")
      ->check(CLI::IsMember({"pcap", "pcapng"}));
  return {to_pcap, [o] {
            const auto source = parse_ipv4(o->source);
            const auto destination = parse_ipv4(o->destination);
            // Both addresses are checked before to_pcap_command is called, so a typing error never
            // gets as far as the files. If both are bad, the source is the one reported.
            if (!source) return tools::fail("--src " + o->source + " is not an IPv4 address");
            if (!destination)
              return tools::fail("--dst " + o->destination + " is not an IPv4 address");
            // The copy already carries the ports from the command line; only the addresses are
            // filled in here.
            UdpEndpoints endpoints = o->endpoints;
            endpoints.source_address = *source;
            endpoints.destination_address = *destination;
            // An explicit --format wins over the name. Without it, "a.pcapng" gives pcapng, while
            // "a.pcap", "-" and, since the comparison is case-sensitive, "a.PCAPNG" give pcap.
            const bool pcapng = o->format.empty() ? o->output.ends_with(".pcapng") : o->format == "pcapng";
            return to_pcap_command(o->input, o->output, endpoints, o->epoch_seconds,
                                   pcapng ? CaptureFormat::kPcapng : CaptureFormat::kPcap);
          }};
}

tools::Command add_from_rtpdump(CLI::App& app) {
  // Needs no options beyond the two file names, so it uses Files itself.
  auto o = std::make_shared<Files>();
  CLI::App* from_rtpdump = app.add_subcommand("from-rtpdump", "Turn an rtpdump file (RTP tools) into a stream file");
  from_rtpdump->add_option("FILE", o->input, "rtpdump file ('-': standard input)")->required();
  from_rtpdump->add_option("-o,--output", o->output, "Stream file to write ('-': standard output)")->required();
  return {from_rtpdump, [o] { return from_rtpdump_command(o->input, o->output); }};
}

tools::Command add_to_rtpdump(CLI::App& app) {
  struct Options : Files {
    RtpdumpSource source;
    std::string address = "10.0.0.2";
    std::uint32_t start_seconds = 0;
  };
  auto o = std::make_shared<Options>();
  CLI::App* to_rtpdump = app.add_subcommand("to-rtpdump", "Write a stream file as an rtpdump file (RTP tools)");
  to_rtpdump->add_option("FILE", o->input, "RTP stream file ('-': standard input)")->required();
  to_rtpdump->add_option("-o,--output", o->output, "rtpdump file to write ('-': standard output)")->required();
  to_rtpdump->add_option("--address", o->address, "IPv4 address in the header")->capture_default_str();
  to_rtpdump->add_option("--port", o->source.port, "UDP port in the header")->capture_default_str();
  to_rtpdump->add_option("--epoch", o->start_seconds, "Unix time in seconds of offset 0")->capture_default_str();
  // The port is already in source; address and start time are added to a copy here. A bad address
  // ends the command before to_rtpdump_command is reached.
  return {to_rtpdump, [o] {
            const auto address = parse_ipv4(o->address);
            if (!address) return tools::fail("--address " + o->address + " is not an IPv4 address");
            RtpdumpSource source = o->source;
            source.address = *address;
            source.start_seconds = o->start_seconds;
            return to_rtpdump_command(o->input, o->output, source);
          }};
}

tools::Command add_send(CLI::App& app) {
  struct Options : Files {
    SendOptions send;
    bool as_fast_as_possible = false;
  };
  auto o = std::make_shared<Options>();
  CLI::App* send = app.add_subcommand(
      "send", "Send each record's RTP packet as one UDP datagram at its time (real time by default)");
  send->add_option("FILE", o->input, "RTP stream file ('-': standard input)")->required();
  send->add_option("--to", o->send.to, "HOST:PORT to send to, such as 127.0.0.1:5004")->required();
  // The lower bound keeps 0 out of reach of --speed, because 0 has a meaning of its own in the
  // action below.
  CLI::Option* speed = send->add_option("--speed", o->send.speed, "Times real time (2: twice as fast)")
                           ->check(CLI::Range(0.001, 1000.0))->capture_default_str();
  send->add_flag("--as-fast-as-possible", o->as_fast_as_possible, "Send without waiting between records")
      ->excludes(speed);
  return {send, [o] {
            SendOptions options = o->send;
            // Speed 0 stands for "do not wait". The flag excludes --speed, so this never overrides
            // a speed the user typed.
            if (o->as_fast_as_possible) options.speed = 0;
            return send_command(o->input, options);
          }};
}

tools::Command add_receive(CLI::App& app) {
  struct Options : Files {
    ReceiveOptions receive;
    double duration_s = 0;
    std::uint64_t packets = 0;
  };
  auto o = std::make_shared<Options>();
  CLI::App* receive = app.add_subcommand(
      "receive", "Record the RTP datagrams arriving on a UDP port into a stream file (arrival time in ms)");
  receive->add_option("--listen", o->receive.listen, "HOST:PORT to listen on, such as 127.0.0.1:5004")->required();
  receive->add_option("-o,--output", o->output, "Stream file to write ('-': standard output)")->required();
  CLI::Option* duration = receive->add_option("--duration", o->duration_s, "Stop after this many seconds of listening")
                              ->check(CLI::Range(0.001, 1e7));
  // A limit of 0 is refused, so a given limit always asks for at least one datagram.
  CLI::Option* packets = receive->add_option("--packets", o->packets, "Stop after this many RTP datagrams")
                             ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
  // The two raw pointers belong to the subcommand and so to the app, which must outlive this
  // action. run_stream_tool ensures that by keeping the app on its stack until the command has
  // returned.
  return {receive, [o, duration, packets] {
            ReceiveOptions options = o->receive;
            // Each limit is copied only when given; otherwise ReceiveOptions keeps its own initial
            // value, and the 0 in this struct is never passed on. Both may be given together.
            if (*duration) options.duration_s = o->duration_s;
            if (*packets) options.packets = o->packets;
            return receive_command(o->output, options);
          }};
}

}  // namespace

// Registers all commands, parses, then runs the chosen one. The order is fixed: the subcommands
// must exist before parsing, and the actions read option values that only parsing fills in.
int run_stream_tool(int argc, char** argv) {
  CLI::App app{"Makes, inspects, compares and converts quillon's RTP stream files "
               "(records of size, timestamp in ms, RTP packet)."};
  tools::set_up_app(app);
  // A braced list is evaluated from left to right, so this is also the order in which the
  // subcommands are registered. A new command has to be added here to be known to both the parser
  // and run_chosen.
  const std::vector<tools::Command> commands{
      add_info(app),       add_dump(app),      add_compare(app), add_synth(app),
      add_retime(app),     add_from_pcap(app), add_to_pcap(app), add_from_rtpdump(app),
      add_to_rtpdump(app), add_send(app),      add_receive(app)};
  // A value here is a final exit status, and no command runs. An empty result means parsing
  // succeeded and the chosen command can go ahead.
  if (const auto status = tools::parse_command_line(app, argc, argv)) return *status;
  return tools::run_chosen(commands);
}

}  // namespace quillon::stream
