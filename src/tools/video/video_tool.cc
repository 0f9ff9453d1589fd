// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_tool.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/rtp/rtp_header.h"
#include "tools/video/video_commands.h"

namespace quillon::video {

namespace {

using tools::Command;

// --codec h264|h265 into *codec; empty: chosen from the stream.
void add_codec_option(CLI::App* command, std::optional<VideoCodec>* codec, const std::string& chosen_from) {
  // CLI11 calls this function while it parses, long after add_codec_option has returned, so the
  // lambda holds the pointer itself and what it points to must live until then. The callers pass a
  // field of a request held by a shared_ptr. The membership check runs before the function, so
  // parse_codec gets only the two listed names.
  command->add_option_function<std::string>(
             "--codec", [codec](const std::string& name) { *codec = parse_codec(name); },
             "h264 or h265 (default: chosen from " + chosen_from + ")")
      ->check(CLI::IsMember({"h264", "h265"}));
}

// Registers the options and returns the subcommand paired with the function that runs it. CLI11
// keeps references to the option fields and fills them during the parse, so they sit in a shared
// object that the returned function captures; locals would dangle once this returns.
Command add_packetize(CLI::App& app) {
  struct Options {
    PacketizeRequest request;
    // The frame rate and the SSRC are held as text and converted only when the command runs, where
    // a bad value gets its own message. Empty text means that the option was not given.
    std::string fps;
    std::string ssrc;
  };
  auto o = std::make_shared<Options>();
  PacketizeRequest& r = o->request;
  CLI::App* command = app.add_subcommand(
      "packetize",
      "Packetize H.264 or H.265 (a byte stream, or MP4/Matroska) into an RTP stream file (RFC 6184 mode 1, RFC 7798)");
  command->add_option("CLIP", r.input_path,
                      "H.264 or H.265 Annex B byte stream (- for standard input), or an MP4 or Matroska file")
      ->required();
  add_codec_option(command, &r.codec, "the stream: H.265 when its first NAL unit is an H.265 parameter set, "
                                      "delimiter or SEI, or a container's track is H.265");
  command->add_option("-o,--output", r.output_path, "RTP stream file to write (- for standard output)")->required();
  command->add_option("--fps", o->fps,
                      "Frames per second, as 25, 30000/1001 or 29.97 (an NTSC rate); needed for a byte stream "
                      "without VUI timing (H.265: VPS or VUI timing); a container has its own");
  // One range serves both codecs, because the codec may not be known until the stream is read.
  command->add_option("--mtu", r.packetizer.mtu_bytes,
                      "Largest RTP packet in bytes, its 12-byte header included (at most 65507, what a UDP "
                      "datagram over IPv4 can carry; for H.265 at least 16)")
      ->check(CLI::Range(kMinimumMtuBytes, kLargestMtuBytes))->capture_default_str();
  command->add_option("--payload-type", r.packetizer.payload_type, "RTP payload type")
      ->check(CLI::Range(0u, 127u))->capture_default_str();
  command->add_option("--ssrc", o->ssrc, "SSRC, decimal or 0x hex (default drawn from the seed)");
  command->add_option("--seed", r.seed, "Seed of the SSRC, first sequence number and first RTP timestamp")
      ->capture_default_str();
  command->add_flag("--stap-a", r.packetizer.stap_a, "Aggregate small NAL units of a frame into STAP-A packets");
  // Sets the same field as --stap-a, so either flag turns aggregation on and giving both equals
  // giving one.
  command->add_flag("--aggregate", r.packetizer.stap_a,
                    "Aggregate small NAL units of a frame: STAP-A packets for H.264 (as --stap-a), APs for H.265");
  CLI::Option* sdp = command->add_option(
      "--sdp", r.sdp_path, "Also write the stream's SDP session description, for players (ffmpeg -i FILE.sdp)");
  // Without --sdp the address would have no use, so CLI11 rejects the command line when
  // --sdp-address comes alone.
  command->add_option("--sdp-address", r.sdp_address, "The numeric HOST:PORT the SDP sends the stream to")
      ->needs(sdp)->capture_default_str();
  command->add_flag("--json", r.json, "Write the report as one JSON object");
  // Runs after a successful parse. The copy of the shared_ptr held here keeps the options alive
  // for as long as the Command exists.
  return {command, [o] {
            // With no --fps the request's rate stays as it was. Otherwise the parsed result
            // replaces it, and an empty result ends the command here, before packetize_command is
            // called.
            if (!o->fps.empty()) {
              o->request.fps = parse_frame_rate(o->fps);
              if (!o->request.fps) {
                tools::fail("--fps " + o->fps + " is not a frame rate in (0, 1000] (such as 25, 30000/1001 or 29.97)");
                return tools::kExitUsage;
              }
            }
            // Handled like --fps: a number replaces the request's SSRC, and text that is no 32-bit
            // number stops the command.
            if (!o->ssrc.empty()) {
              o->request.ssrc = rtp::parse_ssrc(o->ssrc);
              if (!o->request.ssrc) return tools::fail("--ssrc " + o->ssrc + " is not a 32-bit number");
            }
            return packetize_command(o->request);
          }};
}

// Adds the options that decide which packets and frames count as lost, shared by depacketize and
// evaluate. The caller must register --sent first and pass it in, since both time limits depend on
// it. In evaluate --sent is required anyway, so the dependence matters only for depacketize, where
// it may be left out.
void add_loss_options(CLI::App* command, DepacketizeOptions* options, CLI::Option* sent) {
  command->add_option("--deadline-ms", options->deadline_ms,
                      "A packet delivered more than this many ms after it was sent counts as lost (late): a "
                      "limit per packet, from its own send time")
      ->check(CLI::Range(0, INT32_MAX))->needs(sent);
  // Neither limit excludes the other, so both may be given: the deadline judges a single packet,
  // this one a whole frame.
  command->add_option("--playout-delay-ms", options->playout_delay_ms,
                      "A fixed-delay jitter buffer: a frame is shown only if all its packets are delivered by "
                      "its presentation time plus this many ms, counted from the first packet's delivery; a "
                      "later frame is late whole, and the previous picture stays")
      ->check(CLI::Range(0, INT32_MAX))->needs(sent);
  // Unlike the time limits, this does not need --sent.
  command->add_flag("--keep-partial", options->keep_partial,
                    "Keep a fragmented NAL unit with a missing fragment up to the hole (default: drop it)");
}

// Built like add_packetize, but every value goes straight into the request during the parse, so
// the returned function has nothing left to convert or check.
Command add_depacketize(CLI::App& app) {
  auto r = std::make_shared<DepacketizeRequest>();
  CLI::App* command = app.add_subcommand(
      "depacketize",
      "Turn the packets that arrived (a quillon output file) back into an H.264 or H.265 byte stream");
  command->add_option("RECEIVED", r->received_path, "RTP stream file that arrived (- for standard input)")->required();
  command->add_option("-o,--output", r->output_path, "Byte stream to write (- for standard output)")->required();
  // The option is kept in a variable because add_loss_options ties its time limits to it.
  CLI::Option* sent = command->add_option("--sent", r->sent_path, "RTP stream file that was sent: frames, losses and delays");
  add_codec_option(command, &r->options.codec, "the payloads of the sent stream, else of the received one");
  add_loss_options(command, &r->options, sent);
  command->add_flag("--json", r->json, "Write the report as one JSON object");
  return {command, [r] { return depacketize_command(*r); }};
}

Command add_evaluate(CLI::App& app) {
  auto r = std::make_shared<EvaluateRequest>();
  CLI::App* command = app.add_subcommand(
      "evaluate", "Decode what was sent and what arrived and measure PSNR and SSIM frame by frame");
  // required() returns the same option, so the chained result can still be handed to
  // add_loss_options.
  CLI::Option* sent = command->add_option("--sent", r->sent_path, "RTP stream file that was sent (quillon's input)")->required();
  command->add_option("--received", r->received_path, "RTP stream file that arrived (quillon's output)")->required();
  command->add_option("--reference", r->reference_path,
                      "Compare with this YUV4MPEG2 4:2:0 source instead of the decoded sent stream");
  add_loss_options(command, &r->options, sent);
  add_codec_option(command, &r->options.codec, "the payloads of the sent stream");
  // The field holds the chosen word itself. The check lets only these three words through, and the
  // default in the help text is the value the field has at this moment.
  command->add_option("--after-lost-idr", r->after_lost_idr,
                      "After an IDR picture (H.265: an IRAP picture) of which no slice arrived: decode on without a reset, concealing "
                      "from the last good references (what libavcodec and ffmpeg's RTP receiver show); grey: "
                      "reset the decoder, so that the pictures up to the next IDR decode from grey; freeze: "
                      "show the last picture until one decodes whole")
      ->check(CLI::IsMember({"decode", "grey", "freeze"}))->capture_default_str();
  command->add_option("--csv", r->csv_path, "Write one row per frame to this CSV file");
  command->add_option("--plot", r->plot_path, "Draw PSNR per frame, lost packets marked, to this SVG file (needs gnuplot)");
  command->add_option("--y4m", r->y4m_path, "Write the pictures as a viewer would see them to this YUV4MPEG2 file");
  CLI::Option* snapshots = command->add_option(
      "--snapshots", r->snapshots_path,
      "Write the 8 worst frames below --below dB as PNG files to this directory (made if missing): the picture "
      "shown on the left, its reference on the right");
  // Only meaningful with a snapshot directory, so --below alone is refused at the parse.
  command->add_option("--below", r->snapshots_below_db, "PSNR in dB below which a frame may be a snapshot")
      ->needs(snapshots)->capture_default_str();
  // Not tied to --plot, so it is accepted without it.
  command->add_option("--gnuplot", r->gnuplot, "gnuplot program for --plot")->capture_default_str();
  command->add_flag("--json", r->json, "Write the summary as one JSON object");
  return {command, [r] { return evaluate_command(*r); }};
}

}  // namespace

// Registers the three commands, parses the command line into their requests, then runs the chosen
// one and returns its exit status. The order is fixed: a subcommand must exist before the parse
// can recognise it, and its request is filled only by the parse.
int run_video_tool(int argc, char** argv) {
  CLI::App app{"quillon-video: packetizes H.264 and H.265 into RTP stream files for quillon, depacketizes what "
               "arrived, and measures the quality of the decoded pictures frame by frame."};
  tools::set_up_app(app);
  // Each Command points to a subcommand owned by app, so app is declared first and destroyed last.
  // The vector in turn keeps the requests alive while the parse writes into them.
  std::vector<Command> commands{add_packetize(app), add_depacketize(app), add_evaluate(app)};
  // A value here means that the run ends with the parse and no command is started.
  if (const auto status = tools::parse_command_line(app, argc, argv)) return *status;
  return tools::run_chosen(commands);
}

}  // namespace quillon::video
