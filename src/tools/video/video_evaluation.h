// SPDX-License-Identifier: GPL-3.0-or-later
// The quality a viewer would see: decodes the sent and the received RTP
// stream of an H.264 or H.265 video and compares them picture by picture.
//
//   VideoEvaluation evaluation;
//   if (!evaluate_streams("input.rtp", "output.rtp", {}, &evaluation, &error)) ...
//   evaluation.summary.mean_psnr_db
//
// Each decoded picture is mapped to its sent frame by RTP timestamp; a frame
// with no picture shows the last picture shown (a freeze; mid-grey before the
// first). Frames are in display order (increasing RTP timestamp). The
// reference is the decoded sent stream, or a YUV4MPEG2 file of the source.
#ifndef QUILLON_TOOLS_VIDEO_VIDEO_EVALUATION_H_
#define QUILLON_TOOLS_VIDEO_VIDEO_EVALUATION_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/video/h264_depacketizer.h"
#include "tools/video/picture_quality.h"
#include "tools/video/reference_damage.h"
#include "tools/video/y4m_file.h"

namespace quillon::video {

// Infinite PSNR (a picture equal to its reference) counts as this in means.
constexpr double kPsnrCapDb = 100.0;

// What a receiver does after an IDR picture of which no slice arrived.
enum class LostIdrPolicy {
  kDecode,  // decodes on without a reset, concealing from the last good references (as libavcodec does)
  kGrey,    // resets the decoder: the pictures up to the next IDR are decoded from grey references
  kFreeze,  // shows the last picture until a picture decodes whole again
};
const char* lost_idr_policy_name(LostIdrPolicy policy);  // "decode", "grey", "freeze"
bool parse_lost_idr_policy(const std::string& name, LostIdrPolicy* policy);

enum class FrameState {
  kDecoded,    // a picture, with every packet of the frame and no decoding error
  kConcealed,  // a picture, made with lost packets or damaged references
  kFrozen,     // no picture: the last one shown stays
};
const char* frame_state_name(FrameState state);  // "decoded", "concealed", "frozen"

struct FrameQuality {
  std::int64_t frame = 0;  // display position, from 0
  std::uint32_t rtp_timestamp = 0;
  std::int32_t send_ms = 0;
  int packets_sent = 0;
  int packets_lost = 0;  // never arrived (late ones not included)
  int packets_late = 0;
  FrameState state = FrameState::kDecoded;
  PictureQuality quality;
  PictureType type = PictureType::kPredicted;  // as sent
  std::int64_t bytes = 0;                      // of its NAL units as sent
  int nal_units_sent = 0;
  int nal_units_lost = 0;
  bool decodable = false;  // every packet in time and every reference intact
  int mos = 0;             // mos_class of the whole picture's PSNR
};

// The MOS class of a picture's PSNR by EvalVid's mapping: above 37 dB 5
// (excellent), above 31 dB 4 (good), above 25 dB 3 (fair), above 20 dB 2
// (poor), else 1 (bad).
int mos_class(double psnr_db);

struct QualitySummary {
  std::int64_t frames_sent = 0;
  std::int64_t frames_decoded = 0;
  std::int64_t frames_concealed = 0;
  std::int64_t frames_frozen = 0;
  std::int64_t packets_sent = 0;
  std::int64_t packets_received = 0;  // in time
  std::int64_t packets_lost = 0;      // late ones not included
  std::int64_t packets_late = 0;
  double mean_psnr_y_db = 0;  // infinite PSNR counted as kPsnrCapDb
  double mean_psnr_db = 0;    // of the whole picture
  double mean_ssim_y = 0;
  double mean_ssim = 0;
  double share_below_30_db = 0;  // of frames, by the PSNR of the whole picture
  double share_below_25_db = 0;
  std::int64_t longest_freeze_frames = 0;
  double longest_freeze_ms = 0;
  std::int64_t stalls = 0;        // runs of frozen frames
  double stalled_ms = 0;          // their frames x the frame interval
  double frames_per_second = 0;   // from the sent stream's RTP timestamps
  std::int64_t frames_decodable = 0;
  double decodable_frame_rate = 0;  // share of frames decodable (EvalVid's decodable frame rate)
  double mean_mos = 0;              // of the frames' MOS classes
  std::int64_t frames_by_mos[5] = {};  // frames of MOS class 1 to 5
  double mean_mse_psnr_y_db = 0;    // the PSNR of the mean MSE: infinite when all pictures are equal
  double mean_mse_psnr_db = 0;
  // Per picture type (IDR, I, P, B, IRAP): frames sent, and those that lost packets.
  std::int64_t frames_of_type[kPictureTypes] = {};
  std::int64_t frames_of_type_with_losses[kPictureTypes] = {};
  VideoCodec codec = VideoCodec::kH264;
};

struct EvaluationOptions {
  std::string reference_path;  // YUV4MPEG2 4:2:0 source; empty: the decoded sent stream
  DepacketizeOptions depacketize;
  LostIdrPolicy after_lost_idr = LostIdrPolicy::kDecode;
  // Called with every picture as shown, frozen ones included, in display
  // order; a false return ends the evaluation with its *error.
  std::function<bool(const YuvPicture&, std::string* error)> on_shown_picture;
  // Called with every frame's figures, the picture shown and its reference.
  std::function<void(const FrameQuality&, const YuvPicture& shown, const YuvPicture& reference)> on_compared;
};

struct VideoEvaluation {
  QualitySummary summary;
  std::vector<FrameQuality> frames;
  FrameRate frame_rate;  // of the sent stream, as a fraction
  int width = 0;
  int height = 0;
};

// Evaluates the stream received (a quillon output file) against the stream
// sent (its input). Fails with *error naming the file and what is wrong.
bool evaluate_streams(const std::string& sent_path, const std::string& received_path,
                      const EvaluationOptions& options, VideoEvaluation* evaluation,
                      std::string* error);

}  // namespace quillon::video

#endif  // QUILLON_TOOLS_VIDEO_VIDEO_EVALUATION_H_
