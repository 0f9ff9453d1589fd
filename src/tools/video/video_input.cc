#include "tools/video/video_input.h"

#include "tools/video/file_bytes.h"
#include "tools/video/y4m_file.h"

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

bool begins_with_start_code(const std::vector<unsigned char>& bytes) {
  const unsigned char three[] = {0, 0, 1};
  const unsigned char four[] = {0, 0, 0, 1};
  return (bytes.size() >= 3 && std::memcmp(bytes.data(), three, 3) == 0) ||
         (bytes.size() >= 4 && std::memcmp(bytes.data(), four, 4) == 0);
}

struct ContainerPacket {
  std::int64_t pts = AV_NOPTS_VALUE;
  std::int64_t dts = AV_NOPTS_VALUE;
};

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
  while (av_bsf_receive_packet(demuxer.filter, demuxer.packet) == 0) {
    bytes->insert(bytes->end(), demuxer.packet->data, demuxer.packet->data + demuxer.packet->size);
    packets->push_back({demuxer.packet->pts, demuxer.packet->dts});
    av_packet_unref(demuxer.packet);
  }
}

// Demuxes the H.264 track of a container into Annex B bytes, one packet per
// access unit, and gives the track's time base and frame rate.
bool demux(const std::string& path, std::vector<unsigned char>* bytes,
           std::vector<ContainerPacket>* packets, AVRational* time_base, double* fps,
           std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  Demuxer demuxer;
  if (avformat_open_input(&demuxer.format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(demuxer.format, nullptr) < 0) {
    *error = path + " is not H.264: neither a byte stream (it does not begin with a start code)"
                    " nor a container file that libavformat can read";
    return false;
  }
  const int track = av_find_best_stream(demuxer.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (track < 0 || demuxer.format->streams[track]->codecpar->codec_id != AV_CODEC_ID_H264) {
    *error = path + " is not H.264: the container has no H.264 video track";
    return false;
  }
  const AVStream* stream = demuxer.format->streams[track];
  *time_base = stream->time_base;
  // The nominal rate: the average one of a remuxed byte stream is a rounded duration's.
  const AVRational rate = stream->r_frame_rate.num > 0 ? stream->r_frame_rate : stream->avg_frame_rate;
  *fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  const AVBitStreamFilter* annexb = av_bsf_get_by_name("h264_mp4toannexb");
  demuxer.packet = av_packet_alloc();
  if (annexb == nullptr || demuxer.packet == nullptr ||
      av_bsf_alloc(annexb, &demuxer.filter) < 0 ||
      avcodec_parameters_copy(demuxer.filter->par_in, stream->codecpar) < 0 ||
      av_bsf_init(demuxer.filter) < 0) {
    *error = "cannot set up the h264_mp4toannexb filter for " + path;
    return false;
  }
  demuxer.filter->time_base_in = stream->time_base;
  while (av_read_frame(demuxer.format, demuxer.packet) >= 0) {
    const bool ours = demuxer.packet->stream_index == track;
    if (ours && av_bsf_send_packet(demuxer.filter, demuxer.packet) < 0) {
      *error = path + ": the H.264 track cannot be turned into a byte stream";
      return false;
    }
    av_packet_unref(demuxer.packet);
    if (ours) take_filtered(demuxer, bytes, packets);
  }
  av_bsf_send_packet(demuxer.filter, nullptr);
  take_filtered(demuxer, bytes, packets);
  return true;
}

void time_from_rate(std::vector<TimedAccessUnit>* units, double fps) {
  for (std::size_t i = 0; i < units->size(); ++i) {
    const double index = static_cast<double>(i);
    (*units)[i].send_ms = static_cast<std::int32_t>(std::floor(index * 1000.0 / fps));
    (*units)[i].rtp_ticks = std::llround(index * 90000.0 / fps);
  }
}

// Container timing: sent at the decoding time, shown at the presentation
// time, both from the first packet's decoding time.
bool time_from_packets(const std::vector<ContainerPacket>& packets, AVRational time_base,
                       std::vector<TimedAccessUnit>* units) {
  if (packets.size() != units->size() || packets.empty()) return false;
  const double seconds_per_tick = av_q2d(time_base);
  const auto decode_time = [](const ContainerPacket& p) { return p.dts != AV_NOPTS_VALUE ? p.dts : p.pts; };
  const std::int64_t origin = decode_time(packets[0]);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const std::int64_t dts = decode_time(packets[i]);
    const std::int64_t pts = packets[i].pts != AV_NOPTS_VALUE ? packets[i].pts : dts;
    if (dts == AV_NOPTS_VALUE || origin == AV_NOPTS_VALUE) return false;
    const double send_ms = std::floor(static_cast<double>(dts - origin) * seconds_per_tick * 1000.0);
    if (!(send_ms >= 0 && send_ms <= INT32_MAX)) return false;
    (*units)[i].send_ms = static_cast<std::int32_t>(send_ms);
    (*units)[i].rtp_ticks = std::llround(static_cast<double>(pts - origin) * seconds_per_tick * 90000.0);
  }
  return true;
}

bool frame_rates_match(double a, double b) { return std::fabs(a - b) <= 0.001 * std::fabs(b); }

}  // namespace

bool read_video_input(const std::string& path, std::optional<double> fps, VideoInput* input,
                      std::string* error) {
  *input = VideoInput{};
  if (!read_file_bytes(path, &input->bytes, error)) return false;
  if (input->bytes.empty()) {
    *error = input_name(path) + " is empty";
    return false;
  }
  std::vector<ContainerPacket> packets;
  AVRational time_base{1, 1};
  double container_fps = 0;
  if (!begins_with_start_code(input->bytes)) {
    if (path == "-") {
      *error = "standard input is not an H.264 byte stream (it does not begin with a start code)";
      return false;
    }
    input->bytes.clear();
    if (!demux(path, &input->bytes, &packets, &time_base, &container_fps, error)) return false;
    input->from_container = true;
    if (fps && container_fps > 0 && !frame_rates_match(*fps, container_fps)) {
      *error = "the frame rate --fps " + frame_rate_text(*fps) + " does not match that of " + path +
               " (" + frame_rate_text(container_fps) + " frames/s)";
      return false;
    }
  } else if (!fps) {
    *error = path + " is a raw H.264 byte stream, which has no timing: give --fps";
    return false;
  }
  std::vector<NalUnit> nal_units;
  std::vector<AccessUnit> units;
  if (!split_annexb(input->bytes, &nal_units, error) ||
      !group_access_units(nal_units, &units, error)) {
    *error = path + " " + *error;
    return false;
  }
  input->units.resize(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) input->units[i].unit = std::move(units[i]);
  input->frames_per_second = fps.value_or(container_fps);
  if (input->from_container && time_from_packets(packets, time_base, &input->units)) return true;
  if (input->frames_per_second <= 0) {
    *error = path + ": the container gives no usable timestamps or frame rate: give --fps";
    return false;
  }
  time_from_rate(&input->units, input->frames_per_second);
  return true;
}

}  // namespace quillon::video
