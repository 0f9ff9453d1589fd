// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_commands.h"

#include <cinttypes>
#include <cstring>
#include <memory>

#include "quillon/rtp_stream_file.h"
#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/gnuplot.h"
#include "tools/common/json_output.h"
#include "tools/common/random.h"
#include "tools/common/same_file.h"
#include "tools/video/quality_plot.h"
#include "tools/video/rtp_h265.h"
#include "tools/video/session_description.h"
#include "tools/video/snapshots.h"
#include "tools/video/video_evaluation.h"
#include "tools/video/video_input.h"
#include "tools/video/video_report.h"
#include "tools/video/y4m_file.h"

namespace quillon::video {

namespace {

using tools::fail;

// The worst frames that --snapshots writes.
constexpr std::size_t kSnapshotFrames = 8;

// Reports go to standard output unless a result already does.
std::FILE* report_stream(bool stdout_taken) { return stdout_taken ? stderr : stdout; }

// Carries out the packetize, depacketize and evaluate commands, from a filled request to an exit
// status. They share one course: check that no output is an input, open the outputs as
// AtomicOutputFile, do the work, commit, and then print the report and return through finish(). An
// error on the way returns through fail() or as a usage status, before any report. When a result
// goes to standard output, the report moves to standard error, so the two do not mix.
int finish(bool stdout_taken) {
  if (stdout_taken && std::fflush(stdout) != 0) {
    return fail(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return tools::finish_stdout();
}

// The packets written, by kind, and their bytes.
struct PacketCounts {
  std::int64_t single = 0;      // a NAL unit of its own
  std::int64_t fragments = 0;   // H.264 FU-A, H.265 FU
  std::int64_t aggregates = 0;  // H.264 STAP-A, H.265 AP
  std::int64_t bytes = 0;
  std::int64_t packets() const { return single + fragments + aggregates; }

  // Sorts a whole RTP packet by the NAL unit type at the start of its payload. The payload is
  // taken to begin right after the fixed header and to hold at least the bytes that carry the
  // type.
  void add(std::span<const unsigned char> packet, VideoCodec codec) {
    const std::span<const unsigned char> payload = packet.subspan(rtp::kRtpHeaderBytes);
    if (codec == VideoCodec::kH264) {
      // The low five bits of the first byte hold the type: 0x7c & 0x1f is 28, an FU-A.
      const unsigned type = payload[0] & 0x1f;
      // The conditional yields the counter itself and not a copy, so the increment lands on the
      // chosen field.
      ++(type == kNalFuA ? fragments : type == kNalStapA ? aggregates : single);
    } else {
      const unsigned type = h265_nal_type(payload);
      ++(type == kH265Fragmentation ? fragments : type == kH265Aggregation ? aggregates : single);
    }
    // Counts the packet with its RTP header, not just the payload.
    bytes += static_cast<std::int64_t>(packet.size());
  }
};

// Writes the same figures as one JSON line or as a text table. The fragment and aggregate keys
// depend on the codec, and the codec key appears just for H.265, so a reader of the JSON takes its
// absence to mean H.264.
void write_packetize_report(std::FILE* out, const VideoInput& input, const PacketCounts& counts,
                            const PacketizerSettings& settings, bool json) {
  std::int64_t nal_units = 0;
  for (const TimedAccessUnit& unit : input.units) nal_units += static_cast<std::int64_t>(unit.unit.nal_units.size());
  const auto frames = static_cast<std::int64_t>(input.units.size());
  const bool h265 = input.codec == VideoCodec::kH265;
  if (json) {
    tools::Json report;
    if (h265) report["codec"] = "h265";
    report["frames"] = frames;
    report["frames_per_second"] = input.frames_per_second;
    report["nal_units"] = nal_units;
    report["packets"] = counts.packets();
    report["single_nal_unit_packets"] = counts.single;
    report[h265 ? "fu_packets" : "fu_a_packets"] = counts.fragments;
    report[h265 ? "ap_packets" : "stap_a_packets"] = counts.aggregates;
    report["bytes"] = counts.bytes;
    report["ssrc"] = settings.ssrc;
    report["first_sequence"] = settings.first_sequence;
    std::fputs(tools::json_line(report).c_str(), out);
    return;
  }
  std::fprintf(out, "%-22s %10" PRId64 " (%.3f frames/s)\n", "frames", frames, input.frames_per_second);
  std::fprintf(out, "%-22s %10" PRId64 "\n", "NAL units", nal_units);
  std::fprintf(out, "%-22s %10" PRId64 "\n", "packets", counts.packets());
  std::fprintf(out, "%-22s %10" PRId64 "\n", "  single NAL unit", counts.single);
  std::fprintf(out, "%-22s %10" PRId64 "\n", h265 ? "  FU fragments" : "  FU-A fragments", counts.fragments);
  std::fprintf(out, "%-22s %10" PRId64 "\n", h265 ? "  AP" : "  STAP-A", counts.aggregates);
  std::fprintf(out, "%-22s %10" PRId64 "\n", "bytes", counts.bytes);
  // The SSRC is in hexadecimal here but a plain number in the JSON. The 16-bit sequence number is
  // widened to match %u.
  std::fprintf(out, "%-22s 0x%08" PRIx32 ", first sequence number %u\n", "SSRC", settings.ssrc,
               unsigned{settings.first_sequence});
}

}  // namespace

// Reads the whole input first, then settles the stream's identifiers, opens the outputs, and
// writes the packets in a single pass. The SDP file is opened before that pass but filled after
// it, so an unusable description path or address is reported before any packet is written.
int packetize_command(const PacketizeRequest& request) {
  VideoInput input;
  std::string error;
  if (!read_video_input(request.input_path, request.fps, request.codec, &input, &error)) return fail(error);
  for (const std::string& warning : input.warnings) tools::warn(warning);
  // An H.265 FU has a header byte more than an H.264 FU-A, and must still carry one byte.
  if (input.codec == VideoCodec::kH265 && request.packetizer.mtu_bytes < kMinimumMtuBytes + 1) {
    return fail("--mtu " + std::to_string(request.packetizer.mtu_bytes) + " is too small for H.265 (at least " +
                std::to_string(kMinimumMtuBytes + 1) + " bytes)");
  }
  // Drawn in a fixed order whatever the options, so --ssrc changes nothing else.
  tools::Random random(request.seed);
  PacketizerSettings settings = request.packetizer;
  const auto drawn_ssrc = static_cast<std::uint32_t>(random.next_u64());
  settings.first_sequence = static_cast<std::uint16_t>(random.next_u64());
  const auto rtp_offset = static_cast<std::uint32_t>(random.next_u64());
  settings.ssrc = request.ssrc.value_or(drawn_ssrc);

  // Checked before the output is opened, so that a clip is not replaced by its own packets.
  if (!tools::check_output_is_no_input(request.output_path, {request.input_path}, &error)) return fail(error);
  SessionDescription description;
  tools::AtomicOutputFile sdp;
  if (!request.sdp_path.empty()) {
    if (!parse_sdp_address(request.sdp_address, &description.host, &description.port, &error)) {
      fail(error);
      // A malformed address is a mistake on the command line and gets the usage status, unlike the
      // file errors around it.
      return tools::kExitUsage;
    }
    if (request.sdp_path == "-") return fail("--sdp needs a file name (players read the description from a file)");
    const std::vector<std::string> outputs{request.output_path, request.sdp_path};
    // Takes both outputs together, which also catches a description that would land on the
    // stream's file.
    if (!tools::check_outputs(outputs, {request.input_path}, &error) ||
        !sdp.open(request.sdp_path, &error)) {
      return fail(error);
    }
  }
  tools::AtomicOutputFile out;
  if (!out.open(request.output_path, &error)) return fail(error);
  RtpH264Packetizer packetizer(settings);
  RtpH265Packetizer h265_packetizer(settings);
  RtpRecord slot;
  // One buffer serves all packets in turn. The copy below has no check of its own, so it relies on
  // the packetizers keeping to mtu_bytes.
  slot.data = std::make_unique<unsigned char[]>(settings.mtu_bytes);
  PacketCounts counts;
  bool written = true;
  for (const TimedAccessUnit& unit : input.units) {
    slot.timestamp_ms = unit.send_ms;
    // Summed in 64 bits and cut to 32, so the timestamp wraps as RTP's does: offset 4294967000
    // plus 6000 ticks gives 5704.
    const auto rtp_timestamp = static_cast<std::uint32_t>(rtp_offset + static_cast<std::uint64_t>(unit.rtp_ticks));
    const PacketSink write = [&](std::span<const unsigned char> packet) {
      slot.size = static_cast<std::int32_t>(packet.size());
      std::memcpy(slot.data.get(), packet.data(), packet.size());
      // After a first failure the left side is false and no further record is written, so the file
      // gets no records behind a gap. Counting goes on, but the report is not reached in that
      // case.
      written = written && write_record(out.stream(), slot) == RecordWriteStatus::kWritten;
      counts.add(packet, input.codec);
    };
    if (input.codec == VideoCodec::kH265) {
      h265_packetizer.packetize(unit.unit.nal_units, rtp_timestamp, write);
    } else {
      packetizer.packetize(unit.unit, rtp_timestamp, write);
    }
  }
  // A stream whose write failed fails its commit, which names the error of that write.
  if (!written && !out.commit(&error)) return fail(error);
  if (!written) return fail("cannot write " + request.output_path);
  if (!request.sdp_path.empty()) {
    std::vector<AccessUnit> units;
    for (const TimedAccessUnit& unit : input.units) units.push_back(unit.unit);
    description.payload_type = settings.payload_type;
    description.codec = input.codec;
    // Parameter sets may recur throughout a stream; the description names each distinct one once.
    description.parameter_sets = distinct_parameter_sets(units, input.codec);
    std::fputs(session_description_text(description).c_str(), sdp.stream());
  }
  // The stream is committed first. If that fails, the description's commit is not tried, so no new
  // description appears for a stream that is not there.
  if (!out.commit(&error) || (!request.sdp_path.empty() && !sdp.commit(&error))) return fail(error);
  const bool stdout_taken = request.output_path == "-";
  write_packetize_report(report_stream(stdout_taken), input, counts, settings, request.json);
  return finish(stdout_taken);
}

// Rebuilds a byte stream from received packets. The sent stream is optional; without it
// depacketize gets a null pointer and works from the received packets alone. Both inputs are
// loaded and the work is done before the output is opened, so bad input leaves no file behind.
int depacketize_command(const DepacketizeRequest& request) {
  std::string error;
  if (!tools::check_output_is_no_input(request.output_path, {request.received_path, request.sent_path}, &error)) {
    return fail(error);
  }
  RtpPacketStream received;
  RtpPacketStream sent;
  const bool with_sent = !request.sent_path.empty();
  if (!load_rtp_stream(request.received_path, true, &received, &error) ||
      (with_sent && !load_rtp_stream(request.sent_path, false, &sent, &error))) {
    return fail(error);
  }
  Depacketized result;
  if (!depacketize(received, with_sent ? &sent : nullptr, request.options, &result, &error)) {
    return fail(error);
  }
  tools::AtomicOutputFile out;
  if (!out.open(request.output_path, &error)) return fail(error);
  for (const VideoFrame& frame : result.frames) {
    // A frame without bytes adds nothing to the output. The result of fwrite is not looked at
    // here, because a failed write makes the commit below fail.
    if (!frame.annexb.empty()) std::fwrite(frame.annexb.data(), 1, frame.annexb.size(), out.stream());
  }
  if (!out.commit(&error)) return fail(error);
  const bool stdout_taken = request.output_path == "-";
  std::FILE* report = report_stream(stdout_taken);
  if (request.json) {
    std::fputs(tools::json_line(depacketize_json(result.counts, with_sent)).c_str(), report);
  } else {
    write_depacketize_text(report, result.counts, with_sent);
  }
  return finish(stdout_taken);
}

namespace {

// The optional outputs of evaluate, committed together once all is done.
struct EvaluateOutputs {
  tools::AtomicOutputFile y4m;
  tools::AtomicOutputFile csv;
  tools::AtomicOutputFile plot;
  // Set by the picture callback in evaluate_command: the header needs the picture size, which is
  // known once the first picture arrives.
  bool y4m_header_written = false;

  // Opens the outputs asked for, none of them an input or another output.
  bool open(const EvaluateRequest& request, std::string* error) {
    const std::vector<std::string> inputs{request.sent_path, request.received_path, request.reference_path};
    // Options not given arrive as empty paths among both outputs and inputs, and are passed on as
    // they are.
    if (!tools::check_outputs({request.y4m_path, request.csv_path, request.plot_path}, inputs, error)) return false;
    // Pairs of pointers, so the loop opens the member files themselves.
    for (const auto& [path, file] : {std::pair{&request.y4m_path, &y4m}, std::pair{&request.csv_path, &csv},
                                     std::pair{&request.plot_path, &plot}}) {
      if (path->empty()) continue;
      if (!file->open(*path, error)) return false;
    }
    return true;
  }
  bool commit(const EvaluateRequest& request, std::string* error) {
    // Commits the files that were asked for, in the order Y4M, CSV, plot, and stops at the first
    // failure; those before it stay committed.
    return (request.y4m_path.empty() || y4m.commit(error)) && (request.csv_path.empty() || csv.commit(error)) &&
           (request.plot_path.empty() || plot.commit(error));
  }
};

}  // namespace

// Opens the outputs before the long evaluation, so a bad path is reported at once.
// evaluate_streams then drives two callbacks, one writing shown pictures as they come and one
// collecting snapshot candidates; CSV, plot and report follow from the finished result.
int evaluate_command(const EvaluateRequest& request) {
  int to_stdout = 0;
  for (const std::string* path : {&request.csv_path, &request.plot_path, &request.y4m_path}) {
    // Two results on one stream could not be told apart, so one at most may be "-".
    if (*path == "-") ++to_stdout;
  }
  if (to_stdout > 1) {
    fail("only one of --csv, --plot and --y4m can write to standard output");
    return tools::kExitUsage;
  }
  std::string error;
  EvaluateOutputs outputs;
  if (!outputs.open(request, &error)) return fail(error);
  EvaluationOptions options;
  options.reference_path = request.reference_path;
  options.depacketize = request.options;
  // An unknown policy is found after the outputs are opened but before any commit, so it leaves no
  // result behind.
  if (!parse_lost_idr_policy(request.after_lost_idr, &options.after_lost_idr)) {
    fail("--after-lost-idr " + request.after_lost_idr + " is none of decode, grey and freeze");
    return tools::kExitUsage;
  }
  VideoEvaluation evaluation;
  if (!request.y4m_path.empty()) {
    options.on_shown_picture = [&](const YuvPicture& picture, std::string*) {
      if (!outputs.y4m_header_written) {
        // Reads the frame rate while evaluate_streams is still running, so that function has to
        // set it before it shows the first picture.
        write_y4m_header(outputs.y4m.stream(), picture.width, picture.height, evaluation.frame_rate);
        outputs.y4m_header_written = true;
      }
      write_y4m_picture(outputs.y4m.stream(), picture);
      // Reports success whatever the stream's state; a failed write comes to light when the file
      // is committed.
      return true;
    };
  }
  // The callbacks hold references to this object, outputs and evaluation, so these must outlive
  // the call to evaluate_streams.
  Snapshots snapshots(request.snapshots_below_db, kSnapshotFrames);
  if (!request.snapshots_path.empty()) {
    options.on_compared = [&](const FrameQuality& frame, const YuvPicture& shown, const YuvPicture& reference) {
      // Called for each frame compared; offer() copies the pictures just when the frame is among
      // the worst so far.
      snapshots.offer(frame.frame, frame.quality.psnr_all_db, shown, reference);
    };
  }
  if (!evaluate_streams(request.sent_path, request.received_path, options, &evaluation, &error)) {
    return fail(error);
  }
  std::vector<std::string> snapshot_names;
  // The pictures have their own commits and are not part of outputs, so they stay even if a later
  // step fails.
  if (!request.snapshots_path.empty() && !snapshots.write(request.snapshots_path, &snapshot_names, &error)) {
    return fail(error);
  }
  if (!request.csv_path.empty()) write_frames_csv(outputs.csv.stream(), evaluation.frames);
  if (!request.plot_path.empty() &&
      !tools::run_gnuplot(
          request.gnuplot,
          quality_plot_script(evaluation.frames, "PSNR per frame: " + request.received_path),
          outputs.plot.stream(), &error)) {
    return fail(error);
  }
  // Committed before the report, so a printed summary means that the files are in place.
  if (!outputs.commit(request, &error)) return fail(error);
  std::FILE* report = report_stream(to_stdout > 0);
  if (request.json) {
    tools::Json json = summary_json(evaluation.summary);
    json["width"] = evaluation.width;
    json["height"] = evaluation.height;
    // The key is present whenever snapshots were asked for, with an empty list if no frame fell
    // below the threshold.
    if (!request.snapshots_path.empty()) json["snapshots"] = snapshot_names;
    std::fputs(tools::json_line(json).c_str(), report);
  } else {
    write_summary_text(report, evaluation.summary);
  }
  return finish(to_stdout > 0);
}

}  // namespace quillon::video
