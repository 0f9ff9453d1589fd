// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_input.h"

#include "tools/common/input_file.h"
#include "tools/video/h265_reader.h"
#include "tools/video/presentation_order.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace quillon::video {

namespace {

// Tells a byte stream from a container for read_video_input. The size is tested before each
// memcmp, so input shorter than a start code gives false instead of reading past the end.
bool begins_with_start_code(const std::vector<unsigned char>& bytes) {
  const unsigned char three[] = {0, 0, 1};
  const unsigned char four[] = {0, 0, 0, 1};
  return (bytes.size() >= 3 && std::memcmp(bytes.data(), three, 3) == 0) ||
         (bytes.size() >= 4 && std::memcmp(bytes.data(), four, 4) == 0);
}

// Entry i belongs to access unit i in decoding order, because time_from_packets pairs the two by
// index. Times count in ContainerTiming::time_base, and AV_NOPTS_VALUE marks one the container
// does not give.
struct ContainerPacket {
  std::int64_t pts = AV_NOPTS_VALUE;
  std::int64_t dts = AV_NOPTS_VALUE;
};

// What a container says of its H.264 track's timing.
struct ContainerTiming {
  std::vector<ContainerPacket> packets;
  AVRational time_base{1, 1};
  // Order matters: time_from_packets takes the first rate whose grid fits, and a multiple of the
  // true rate fits too (30 frames/s lies on a 60 frames/s grid as frames 0, 2, 4).
  std::vector<FrameRate> rates;  // the stated rates, the likeliest first
};

// Owns the libav objects of one demux call, so that each early return there releases what was set
// up so far; the free functions accept members still null. Pass it by reference: a copy would free
// the same pointers twice.
struct Demuxer {
  AVFormatContext* format = nullptr;
  AVBSFContext* filter = nullptr;
  AVPacket* packet = nullptr;
  ~Demuxer() {
    av_packet_free(&packet);
    av_bsf_free(&filter);
    avformat_close_input(&format);
  }
};

// Moves every filtered packet into *bytes and notes its timestamps.
void take_filtered(Demuxer& demuxer, std::vector<unsigned char>* bytes,
                   std::vector<ContainerPacket>* packets) {
  // Ends when the filter wants more input or, after the flush, has no more to give.
  while (av_bsf_receive_packet(demuxer.filter, demuxer.packet) == 0) {
    // The bytes are copied out before the unref below, which releases the packet's buffer.
    bytes->insert(bytes->end(), demuxer.packet->data, demuxer.packet->data + demuxer.packet->size);
    packets->push_back({demuxer.packet->pts, demuxer.packet->dts});
    av_packet_unref(demuxer.packet);
  }
}

// Drops unknown rates (0/0) and those above 1000 frames/s: 90000/1 is left out, 30000/1001 is
// kept. The 64-bit product keeps a large denominator from overflowing.
void add_rate(AVRational rate, std::vector<FrameRate>* rates) {
  if (rate.num > 0 && rate.den > 0 && rate.num <= 1000 * std::int64_t{rate.den}) {
    rates->push_back(reduced(rate.num, rate.den));
  }
}

// Demuxes the H.264 or H.265 track of a container (of *codec when given)
// into Annex B bytes, one packet per access unit, and gives the track's
// timing and codec.
bool demux(const std::string& path, std::optional<VideoCodec>* codec, std::vector<unsigned char>* bytes,
           ContainerTiming* timing, std::string* error) {
  // Silences libav for the whole process, not just for this call; failures here are reported
  // through *error.
  av_log_set_level(AV_LOG_QUIET);
  Demuxer demuxer;
  const std::string wanted = *codec ? codec_name(**codec) : "H.264";
  if (avformat_open_input(&demuxer.format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(demuxer.format, nullptr) < 0) {
    *error = path + " is not " + wanted + ": neither a byte stream (it does not begin with a start code)"
                    " nor a container file that libavformat can read";
    return false;
  }
  const int track = av_find_best_stream(demuxer.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A negative track means that no video track was found; it becomes AV_CODEC_ID_NONE so that
  // streams[] is not indexed with it, and ends in the error below.
  const AVCodecID id = track < 0 ? AV_CODEC_ID_NONE : demuxer.format->streams[track]->codecpar->codec_id;
  const std::optional<VideoCodec> found = id == AV_CODEC_ID_H264   ? std::optional(VideoCodec::kH264)
                                          : id == AV_CODEC_ID_HEVC ? std::optional(VideoCodec::kH265)
                                                                   : std::nullopt;
  if (!found || (*codec && *codec != found)) {
    *error = path + " is not " + wanted + ": the container has no " + wanted + " video track" +
             (found ? std::string(" (its video track is ") + codec_name(*found) + ")" : std::string());
    return false;
  }
  *codec = found;
  const AVStream* stream = demuxer.format->streams[track];
  timing->time_base = stream->time_base;
  // The nominal rate first: the average one of a remuxed byte stream is a rounded duration's.
  add_rate(stream->r_frame_rate, &timing->rates);
  add_rate(stream->avg_frame_rate, &timing->rates);
  // Containers such as MP4 store NAL units behind length fields and keep parameter sets in the
  // track's header. The filter writes start codes instead and puts the parameter sets into the
  // stream, for which it needs the codec parameters copied below before it is initialised.
  const char* filter_name = *found == VideoCodec::kH264 ? "h264_mp4toannexb" : "hevc_mp4toannexb";
  const AVBitStreamFilter* annexb = av_bsf_get_by_name(filter_name);
  demuxer.packet = av_packet_alloc();
  if (annexb == nullptr || demuxer.packet == nullptr ||
      av_bsf_alloc(annexb, &demuxer.filter) < 0 ||
      avcodec_parameters_copy(demuxer.filter->par_in, stream->codecpar) < 0 ||
      av_bsf_init(demuxer.filter) < 0) {
    *error = std::string("cannot set up the ") + filter_name + " filter for " + path;
    return false;
  }
  demuxer.filter->time_base_in = stream->time_base;
  while (av_read_frame(demuxer.format, demuxer.packet) >= 0) {
    // Noted before the send, which takes over the packet's contents and leaves it blank, stream
    // index included.
    const bool ours = demuxer.packet->stream_index == track;
    if (ours && av_bsf_send_packet(demuxer.filter, demuxer.packet) < 0) {
      *error = path + ": the " + std::string(codec_name(*found)) + " track cannot be turned into a byte stream";
      return false;
    }
    // Releases packets of other tracks; after a send the packet is already blank and this does
    // nothing. The same packet then receives the filter's output.
    av_packet_unref(demuxer.packet);
    // Drained after each send, since the filter refuses a new packet while it still holds one.
    if (ours) take_filtered(demuxer, bytes, &timing->packets);
  }
  // A null packet signals the end of the track, so that the filter hands over whatever it still
  // holds.
  av_bsf_send_packet(demuxer.filter, nullptr);
  take_filtered(demuxer, bytes, &timing->packets);
  return true;
}

// Sending follows decoding order, the RTP timestamp follows display order. At 15 frames/s, unit 1
// with display position 3 is sent at 66 ms (1000/15 rounded down) and stamped 18000 ticks (3 x
// 6000). `position` needs an entry for each unit.
void time_from_rate(std::vector<TimedAccessUnit>* units, FrameRate rate, const std::vector<std::int64_t>& position) {
  for (std::size_t i = 0; i < units->size(); ++i) {
    (*units)[i].send_ms = static_cast<std::int32_t>(rate.ticks_floor(static_cast<std::int64_t>(i), 1000));
    (*units)[i].rtp_ticks = rate.ticks_rounded(position[i], 90000);
  }
}

// A container time in seconds from `origin`.
double seconds(std::int64_t time, std::int64_t origin, AVRational time_base) {
  // Subtracting as integers first keeps precision when the times themselves are large.
  return static_cast<double>(time - origin) * av_q2d(time_base);
}

// The frame numbers of the times `seconds_from_origin` on the grid of `rate`,
// when every one lies within an eighth of a frame (or a time-base tick) of it.
bool on_grid(const std::vector<double>& seconds_from_origin, FrameRate rate, AVRational time_base,
             std::vector<std::int64_t>* frames) {
  const double interval = 1.0 / rate.frames_per_second();
  // The cap of 0.45 keeps a coarse time base from accepting every time, as half an interval would.
  // At 25 frames/s the interval is 40 ms and the tolerance 5 ms with a 1 ms tick: a time of 66.7
  // ms rounds to frame 2, is 13.3 ms off and fails the grid.
  const double tolerance = std::min(std::max(av_q2d(time_base), interval / 8), 0.45 * interval);
  frames->clear();
  for (const double time : seconds_from_origin) {
    const double frame = std::round(time / interval);
    // The bound on the frame number keeps the cast below in range. After a false return *frames
    // holds only part of the result.
    if (std::fabs(time - frame * interval) > tolerance || std::fabs(frame) > 1e9) return false;
    frames->push_back(static_cast<std::int64_t>(frame));
  }
  return true;
}

// Container timing: sent at the decoding time, shown at the presentation
// time, both from the first packet's decoding time. Sets *rate to the frame
// rate whose grid the times lie on, if any.
bool time_from_packets(const ContainerTiming& timing, std::vector<TimedAccessUnit>* units,
                       std::optional<FrameRate>* rate) {
  const std::vector<ContainerPacket>& packets = timing.packets;
  // Units and packets are paired by index, so differing counts make the container's times unusable
  // and the caller falls back to a constant rate.
  if (packets.size() != units->size() || packets.empty()) return false;
  const auto decode_time = [](const ContainerPacket& p) { return p.dts != AV_NOPTS_VALUE ? p.dts : p.pts; };
  // One origin serves both clocks, which keeps the reordering delay: if the first packet is shown
  // two frames after its decoding time, at 15 frames/s it is sent at 0 ms and stamped 12000.
  const std::int64_t origin = decode_time(packets[0]);
  if (origin == AV_NOPTS_VALUE) return false;
  std::vector<double> decode_s;
  std::vector<double> present_s;
  for (const ContainerPacket& packet : packets) {
    const std::int64_t dts = decode_time(packet);
    if (dts == AV_NOPTS_VALUE) return false;
    decode_s.push_back(seconds(dts, origin, timing.time_base));
    present_s.push_back(seconds(packet.pts != AV_NOPTS_VALUE ? packet.pts : dts, origin, timing.time_base));
  }
  for (const FrameRate& candidate : timing.rates) {
    std::vector<std::int64_t> decode_frames;
    std::vector<std::int64_t> present_frames;
    if (on_grid(decode_s, candidate, timing.time_base, &decode_frames) &&
        on_grid(present_s, candidate, timing.time_base, &present_frames)) {
      // Times are recomputed from frame numbers, which removes the container's rounding: 67 ms at
      // 15 frames/s is frame 1 and gives 6000 ticks, not 6030.
      for (std::size_t i = 0; i < packets.size(); ++i) {
        // A time before the origin rejects the container's timing as a whole. Units already
        // written are overwritten by time_from_rate in the caller.
        if (decode_frames[i] < 0 || present_frames[i] < 0) return false;
        (*units)[i].send_ms = static_cast<std::int32_t>(candidate.ticks_floor(decode_frames[i], 1000));
        (*units)[i].rtp_ticks = candidate.ticks_rounded(present_frames[i], 90000);
      }
      *rate = candidate;
      return true;
    }
  }
  // No stated rate fits, as with a variable frame rate: the times are used as they are and *rate
  // stays empty. The limits keep send_ms within 32 bits and refuse times before the origin.
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const double send_ms = std::floor(decode_s[i] * 1000.0);
    if (!(send_ms >= 0 && send_ms <= INT32_MAX) || !(present_s[i] >= 0 && present_s[i] < 1e7)) return false;
    (*units)[i].send_ms = static_cast<std::int32_t>(send_ms);
    (*units)[i].rtp_ticks = std::llround(present_s[i] * 90000.0);
  }
  return true;
}

std::string cut_short_warning(const std::string& path, const VideoInput& input, NalUnit slice) {
  // Works only while `slice` points into input.bytes, and input.units must already be filled for
  // the frame number.
  const auto offset = static_cast<std::size_t>(slice.data() - input.bytes.data());
  return tools::input_name(path) +
         " seems cut short: the header of a slice of its last frame (frame " +
         std::to_string(input.units.size() - 1) + ", the NAL unit at byte " +
         std::to_string(offset) + ") runs to the end of the stream";
}

}  // namespace

// Both kinds of input end as Annex B bytes in input->bytes and share the splitting and ordering;
// they part again for timing. A container's own timestamps come first, then a constant rate; a
// byte stream has only the constant rate, from `fps` or from the stream itself.
bool read_video_input(const std::string& path, std::optional<FrameRate> fps, std::optional<VideoCodec> codec,
                      VideoInput* input, std::string* error) {
  *input = VideoInput{};
  if (!tools::read_whole_file(path, &input->bytes, error)) return false;
  if (input->bytes.empty()) {
    *error = tools::input_name(path) + " is empty";
    return false;
  }
  ContainerTiming container;
  if (!begins_with_start_code(input->bytes)) {
    if (path == "-") {
      *error = std::string("standard input is not an ") + (codec ? codec_name(*codec) : "H.264") +
               " byte stream (it does not begin with a start code)";
      return false;
    }
    // demux opens the path itself and appends to these bytes, so the container's raw contents must
    // go first. Standard input, already consumed by the read above, could not be opened again this
    // way.
    input->bytes.clear();
    if (!demux(path, &codec, &input->bytes, &container, error)) return false;
    input->from_container = true;
  } else if (!codec) {
    codec = looks_like_h265(input->bytes) ? VideoCodec::kH265 : VideoCodec::kH264;
  }
  input->codec = *codec;
  const bool h265 = input->codec == VideoCodec::kH265;
  // The NAL units point into input->bytes, which must not change from here on.
  std::vector<NalUnit> nal_units;
  std::vector<AccessUnit> units;
  const bool grouped = h265 ? split_h265_annexb(input->bytes, &nal_units, error) &&
                                  group_h265_access_units(nal_units, &units, error)
                            : split_annexb(input->bytes, &nal_units, error) &&
                                  group_access_units(nal_units, &units, error);
  if (!grouped) {
    *error = tools::input_name(path) + " " + *error;
    return false;
  }
  // Must come before the units are moved into *input below.
  const PresentationOrder order = h265 ? h265_presentation_order(units) : presentation_order(units);
  input->units.resize(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) input->units[i].unit = std::move(units[i]);
  if (order.cut_short_slice) input->warnings.push_back(cut_short_warning(path, *input, *order.cut_short_slice));
  if (input->from_container) {
    // The coded stream's own rate first, when the container's times lie on its grid.
    if (order.vui_rate) container.rates.insert(container.rates.begin(), *order.vui_rate);
    std::optional<FrameRate> rate;
    // Compared with the likeliest rate, the stream's own if it states one. A mismatch is an error
    // here, whereas for a byte stream it only gives a warning and `fps` wins.
    if (fps && !container.rates.empty() &&
        !frame_rates_match(fps->frames_per_second(), container.rates.front().frames_per_second())) {
      *error = "the frame rate --fps " + frame_rate_text(*fps) + " does not match that of " + path +
               " (" + frame_rate_text(container.rates.front()) + " frames/s)";
      return false;
    }
    if (time_from_packets(container, &input->units, &rate)) {
      // The timestamps are already set; this only chooses the rate to report: the grid that
      // fitted, else `fps`, else the container's likeliest, else 0 for unknown.
      const std::optional<FrameRate> stated = rate ? rate : fps ? fps : container.rates.empty()
                                                  ? std::nullopt : std::optional(container.rates.front());
      input->frames_per_second = stated ? stated->frames_per_second() : 0;
      return true;
    }
    if (!fps && !container.rates.empty()) fps = container.rates.front();
    if (!fps) {
      *error = path + ": the container gives no usable timestamps or frame rate: give --fps";
      return false;
    }
  } else if (!fps && !order.vui_rate) {
    *error = tools::input_name(path) + " is a raw " + codec_name(input->codec) +
             " byte stream without timing information: give --fps";
    return false;
  } else if (fps && order.vui_rate && !frame_rates_match(fps->frames_per_second(), order.vui_rate->frames_per_second())) {
    input->warnings.push_back(
        "--fps " + frame_rate_text(*fps) + " differs from the frame rate of " +
        tools::input_name(path) + (h265 ? "'s VPS timing (" : "'s VUI timing (") +
        frame_rate_text(*order.vui_rate) + " frames/s); the stream is timed at --fps");
  }
  // One of the two is set by now: the container branch leaves only with `fps` filled, and a byte
  // stream with neither was refused above.
  const FrameRate rate = fps ? *fps : *order.vui_rate;
  input->frames_per_second = rate.frames_per_second();
  time_from_rate(&input->units, rate, order.position);
  return true;
}

}  // namespace quillon::video
