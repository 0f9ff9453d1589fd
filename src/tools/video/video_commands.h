// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of quillon-video, one function each, called by the command
// line (video_tool.cc) with its options parsed. Each returns the exit status;
// errors go to standard error as one line (tools/common/cli.h), and an output
// file appears only when complete. "-" names standard input or output.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_COMMANDS_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tools/video/frame_rate.h"
#include "tools/video/h264_depacketizer.h"
#include "tools/video/rtp_h264_packetizer.h"
#include "tools/video/video_codec.h"

namespace quillon::video {

struct PacketizeRequest {
  std::string input_path;
  std::string output_path;
  std::optional<FrameRate> fps;
  std::optional<VideoCodec> codec;   // none: from the stream
  PacketizerSettings packetizer;     // ssrc and first_sequence drawn from the seed
  std::optional<std::uint32_t> ssrc;
  std::uint64_t seed = 1;
  std::string sdp_path;                    // empty: no session description
  std::string sdp_address = "127.0.0.1:5004";
  bool json = false;
};

struct DepacketizeRequest {
  std::string received_path;
  std::string output_path;
  std::string sent_path;  // empty: none
  DepacketizeOptions options;
  bool json = false;
};


struct EvaluateRequest {
  std::string sent_path;
  std::string received_path;
  std::string reference_path;
  DepacketizeOptions options;
  std::string after_lost_idr = "decode";
  std::string csv_path;
  std::string plot_path;
  std::string y4m_path;
  std::string snapshots_path;  // empty: none
  double snapshots_below_db = 30;
  std::string gnuplot = "gnuplot";
  bool json = false;
};

int packetize_command(const PacketizeRequest& request);
int depacketize_command(const DepacketizeRequest& request);
int evaluate_command(const EvaluateRequest& request);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_COMMANDS_H_
