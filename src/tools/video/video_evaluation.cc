// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_evaluation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <set>

#include "tools/common/enum_names.h"
#include "tools/video/h264_decoder.h"
#include "tools/video/frame_facts.h"
#include "tools/video/video_summary.h"

namespace quillon::video {

namespace {

// A decoder's pictures outlast their output for at most this many access
// units: H.264 holds at most 16 pictures for reordering.
constexpr std::size_t kReorderUnits = 17;
// RTP timestamps of both H.264 and H.265 video count at this rate, so a step of 6000 ticks is 1/15
// s.
constexpr std::uint32_t kRtpClockHz = 90000;

// A decoded picture waiting for its turn in display order. `corrupt` is the decoder's own verdict;
// damage found from the packets is kept apart, in FrameFacts.
struct HeldPicture {
  YuvPicture picture;
  bool corrupt = false;
};

// The sent frames in display order, by RTP timestamp extended past its wrap.
struct DisplayOrder {
  std::vector<std::size_t> unit_at;   // display position -> access unit (decode order)
  // For units decoded as I P B B and shown at 0, 3, 1, 2 this is {0, 1, 1, 2, 4}. Every position
  // below first_at[k] belongs to a unit before k, and the values never decrease.
  std::vector<std::size_t> first_at;  // access unit k -> least display position of units >= k
  FrameRate rate;
};

// Unwraps the timestamps in decoding order, sorts the units by them, then derives the frame rate
// from the gaps. With fewer than two distinct timestamps there is no gap to measure and the rate
// keeps its default.
DisplayOrder display_order(const std::vector<VideoFrame>& frames) {
  DisplayOrder order;
  const std::size_t count = frames.size();
  std::vector<std::int64_t> time(count);
  for (std::size_t u = 0; u < count; ++u) {
    const std::int64_t previous = u == 0 ? frames[0].rtp_timestamp : time[u - 1];
    // The signed 32-bit difference handles both the wrap and the backward steps of B-frames: after
    // 4294964296, a timestamp of 3000 differs by +6000 and becomes 4294970296. It holds while
    // neighbours in decoding order are less than 2^31 ticks apart.
    time[u] = previous + static_cast<std::int32_t>(frames[u].rtp_timestamp -
                                                   static_cast<std::uint32_t>(previous));
  }
  order.unit_at.resize(count);
  std::iota(order.unit_at.begin(), order.unit_at.end(), std::size_t{0});
  // Stable, so units with equal timestamps stay in decoding order.
  std::stable_sort(order.unit_at.begin(), order.unit_at.end(),
                   [&](std::size_t a, std::size_t b) { return time[a] < time[b]; });
  std::vector<std::size_t> position(count);
  for (std::size_t d = 0; d < count; ++d) position[order.unit_at[d]] = d;
  // The extra last entry stands for "no units left": its value, `count`, lets every position be
  // finished.
  order.first_at.assign(count + 1, count);
  for (std::size_t u = count; u > 0; --u) {
    order.first_at[u - 1] = std::min(order.first_at[u], position[u - 1]);
  }
  // The frame interval: the median step between display neighbours.
  std::vector<std::int64_t> steps;
  for (std::size_t d = 1; d < count; ++d) {
    const std::int64_t step = time[order.unit_at[d]] - time[order.unit_at[d - 1]];
    // Units sharing a timestamp give a step of 0, which says nothing about the interval.
    if (step > 0) steps.push_back(step);
  }
  if (!steps.empty()) {
    // A median, so a few long gaps in the timestamps do not change the rate. With an even number
    // of steps the upper of the middle two is taken.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const std::int64_t interval = steps[steps.size() / 2];
    // Reduces the fraction: 6000 ticks give 15/1, and 3003 ticks, with a common divisor of 3, give
    // 30000/1001.
    const std::int64_t divisor = std::gcd(std::int64_t{kRtpClockHz}, interval);
    order.rate = {kRtpClockHz / divisor, interval / divisor};
  }
  return order;
}

// Feeds both streams unit by unit in decoding order and measures frames in display order; the two
// picture maps bridge the gap. It keeps references to the options and to both frame lists, so
// these must outlive it, and one unit index must mean the same frame in both lists.
class Evaluator {
 public:
  Evaluator(const EvaluationOptions& options, const Depacketized& sent,
            const Depacketized& received, VideoEvaluation* evaluation)
      : options_(options), sent_(sent.frames), received_(received.frames),
        evaluation_(evaluation), order_(display_order(sent.frames)), codec_(sent.codec), facts_reader_(sent.codec) {}

  bool run(const std::string& sent_path, std::string* error);

 private:
  bool open_reference(std::string* error);
  bool feed(std::size_t unit, std::string* error);
  bool finish_frames(std::size_t horizon, std::string* error);
  bool finish_frame(std::size_t position, std::string* error);
  bool take_reference(std::size_t unit, std::size_t position, YuvPicture* reference,
                      std::string* error);

  const EvaluationOptions& options_;
  const std::vector<VideoFrame>& sent_;
  const std::vector<VideoFrame>& received_;
  VideoEvaluation* evaluation_;
  DisplayOrder order_;
  VideoCodec codec_;
  std::string sent_path_;
  H264Decoder sent_decoder_;
  H264Decoder received_decoder_;
  std::unique_ptr<Y4mReader> reference_file_;
  // Keyed by access unit. The decoders' sinks add entries, and finishing a frame removes its entry
  // and hands a buffer back to the decoder.
  std::map<std::int64_t, HeldPicture> sent_pictures_;
  std::map<std::int64_t, HeldPicture> received_pictures_;
  // Stays set across units of which nothing arrived, until there is data to decode.
  bool flush_before_next_ = false;
  bool freezing_ = false;               // since an IDR picture lost whole, until a picture is whole
  FrameFactsReader facts_reader_;
  std::vector<FrameFacts> facts_;  // per access unit
  std::vector<char> frozen_;   // per access unit: not shown (--after-lost-idr freeze)
  std::size_t finished_ = 0;  // display positions done
  // Survives from frame to frame, so a frozen frame is measured with whatever was shown last.
  YuvPicture shown_;          // the picture on screen
  YuvPicture reference_;
  bool anything_shown_ = false;
};

// Moves the picture out of the decoder's hands and files it under its unit; if a unit yields a
// second picture, the first is kept. The map must outlive the sink.
PictureSink hold_in(std::map<std::int64_t, HeldPicture>* pictures) {
  return [pictures](const DecodedPicture& decoded) {
    pictures->try_emplace(decoded.unit, HeldPicture{std::move(*decoded.picture), decoded.corrupt});
  };
}

// Without a reference file, the decoded sent stream is the reference. With one, the sent decoder
// is never opened, so every use of it depends on `reference_file_` being null.
bool Evaluator::open_reference(std::string* error) {
  if (options_.reference_path.empty()) return sent_decoder_.open(error, codec_);
  reference_file_ = std::make_unique<Y4mReader>();
  if (!reference_file_->open(options_.reference_path, error)) return false;
  const double file_fps = reference_file_->frame_rate().frames_per_second();
  const double stream_fps = order_.rate.frames_per_second();
  // Allows 0.1 %: against a stream of 30 frames/s, a file of 30000/1001 is off by 0.02997, within
  // the limit of 0.03. A stream without a positive rate is not checked.
  if (stream_fps > 0 && std::abs(file_fps - stream_fps) > 0.001 * stream_fps) {
    *error = "the frame rate of " + options_.reference_path + " (" + frame_rate_text(file_fps) +
             " frames/s) does not match that of " + sent_path_ + " (" +
             frame_rate_text(stream_fps) + " frames/s)";
    return false;
  }
  return true;
}

// `error` must be empty on entry, since the last step reads it as the verdict.
bool Evaluator::run(const std::string& sent_path, std::string* error) {
  sent_path_ = sent_path;
  evaluation_->frame_rate = order_.rate;
  if (!open_reference(error) || !received_decoder_.open(error, codec_)) return false;
  for (std::size_t unit = 0; unit < sent_.size(); ++unit) {
    if (!feed(unit, error)) return false;
    const std::size_t fed = unit + 1;
    // Finishes only positions whose units have at least kReorderUnits later units fed, as a
    // picture still inside a decoder would look missing. After 18 units the horizon is
    // first_at[1], so at most unit 0 can be finished.
    if (fed > kReorderUnits && !finish_frames(order_.first_at[fed - kReorderUnits], error)) {
      return false;
    }
  }
  // The decoders must hand over their last pictures before the remaining frames are finished, or
  // those frames would count as frozen or as failing to decode.
  if ((!reference_file_ && !sent_decoder_.flush(hold_in(&sent_pictures_), error)) ||
      !received_decoder_.flush(hold_in(&received_pictures_), error) ||
      !finish_frames(sent_.size(), error)) {
    return false;
  }
  YuvPicture extra;
  // A false result here means either the end of the file or a read error; only the latter sets
  // `error`, which the return below passes on.
  if (reference_file_ && reference_file_->next(&extra, error)) {
    *error = options_.reference_path + " holds more pictures than the " +
             std::to_string(sent_.size()) + " frames of " + sent_path_;
    return false;
  }
  return error->empty();
}

// Decodes access unit `unit` of both streams and follows the damage through
// the references. After a frame whose IDR slices were all lost libavcodec
// decodes on, concealing from the references it has; under the grey policy
// it is flushed, as at a new stream, before the next data instead.
bool Evaluator::feed(std::size_t unit, std::string* error) {
  const auto id = static_cast<std::int64_t>(unit);
  if (!reference_file_ &&
      !sent_decoder_.decode(sent_[unit].annexb, id, hold_in(&sent_pictures_), error)) {
    *error = sent_path_ + " " + *error;
    return false;
  }
  const VideoFrame& frame = received_[unit];
  // Waits for a unit with data. The flush also brings out the pictures from before the loss, which
  // are filed under their own units.
  if (flush_before_next_ && !frame.annexb.empty()) {
    if (!received_decoder_.flush(hold_in(&received_pictures_), error)) return false;
    flush_before_next_ = false;
  }
  if (!received_decoder_.decode(frame.annexb, id, hold_in(&received_pictures_), error)) {
    return false;
  }
  // The reader carries damage from unit to unit, so it must see each unit once, in decoding order.
  facts_.push_back(facts_reader_.next(sent_[unit], frame));
  const bool damaged = facts_.back().damaged;
  // The sent frame as depacketized whole tells whether it holds an IDR
  // slice, however it was packetized (STAP-A included).
  const bool idr_lost = sent_[unit].idr_received && !frame.idr_received;
  if (idr_lost && options_.after_lost_idr == LostIdrPolicy::kGrey) flush_before_next_ = true;
  if (idr_lost && options_.after_lost_idr == LostIdrPolicy::kFreeze) freezing_ = true;
  // Comes after the freeze is set and before it is recorded, so the first undamaged unit is itself
  // shown again.
  if (!damaged) freezing_ = false;
  frozen_.push_back(freezing_);
  return true;
}

// `horizon` is exclusive. Progress is kept in `finished_`, so a horizon already reached does
// nothing.
bool Evaluator::finish_frames(std::size_t horizon, std::string* error) {
  for (; finished_ < horizon; ++finished_) {
    if (!finish_frame(finished_, error)) return false;
  }
  return true;
}

// Gives the picture to measure against. The file is read sequentially, which works only because
// positions are finished in order, each once.
bool Evaluator::take_reference(std::size_t unit, std::size_t position, YuvPicture* reference,
                               std::string* error) {
  if (reference_file_) {
    if (reference_file_->next(reference, error)) return true;
    // No message means the file simply ended; a read error keeps its own text.
    if (error->empty()) {
      *error = options_.reference_path + " holds " + std::to_string(position) +
               " pictures, fewer than the " + std::to_string(sent_.size()) + " frames of " +
               sent_path_;
    }
    return false;
  }
  const auto held = sent_pictures_.find(static_cast<std::int64_t>(unit));
  // A gap in the sent stream is an error, not a freeze: without a reference the frame cannot be
  // measured.
  if (held == sent_pictures_.end()) {
    *error = sent_path_ + " does not decode: frame " + std::to_string(position) +
             " gives no picture";
    return false;
  }
  if (held->second.corrupt) {
    const VideoFrame& frame = sent_[unit];
    // Split again only to number the last NAL unit in the message, so a failure to split is
    // ignored and an empty result is reported as number 0.
    std::vector<NalUnit> nal_units;
    std::string ignored;
    if (codec_ == VideoCodec::kH265) {
      nal_units = start_code_units(frame.annexb);
    } else {
      split_annexb(frame.annexb, &nal_units, &ignored);
    }
    *error = sent_path_ + " does not decode cleanly: frame " + std::to_string(position) +
             " has errors: a slice of it is damaged or cut short (its last NAL unit, number " +
             std::to_string(nal_units.empty() ? 0 : nal_units.size() - 1) + " of the frame, ends in record " +
             std::to_string(frame.last_record) + " at byte " + std::to_string(frame.last_record_offset) + ")";
    return false;
  }
  // After the swap the held entry contains the previous reference, whose buffer goes back to the
  // decoder for reuse.
  std::swap(*reference, held->second.picture);
  sent_decoder_.recycle(std::move(held->second.picture));
  sent_pictures_.erase(held);
  return true;
}

// Measures one display position and appends its row. The unit must already have been fed, since
// its facts and freeze flag are looked up by index.
bool Evaluator::finish_frame(std::size_t position, std::string* error) {
  const std::size_t unit = order_.unit_at[position];
  if (!take_reference(unit, position, &reference_, error)) return false;
  if (reference_.width < kMinimumSide || reference_.height < kMinimumSide) {
    *error = sent_path_ + ": pictures of " + std::to_string(reference_.width) + "x" +
             std::to_string(reference_.height) + " are too small to measure (at least " +
             std::to_string(kMinimumSide) + "x" + std::to_string(kMinimumSide) + ")";
    return false;
  }
  const VideoFrame& frame = received_[unit];
  FrameQuality row;
  row.frame = static_cast<std::int64_t>(position);
  row.rtp_timestamp = frame.rtp_timestamp;
  row.send_ms = frame.send_ms;
  row.packets_sent = frame.packets_sent;
  // Late packets are counted apart from lost ones: of 10 sent, 7 received and 1 late leave 2 lost.
  row.packets_lost = frame.packets_sent - frame.packets_received - frame.packets_late;
  row.packets_late = frame.packets_late;
  const FrameFacts& facts = facts_[unit];
  row.type = facts.type;
  row.bytes = facts.bytes;
  row.nal_units_sent = facts.nal_units_sent;
  row.nal_units_lost = facts.nal_units_lost;
  row.decodable = facts.decodable;
  const auto held = received_pictures_.find(static_cast<std::int64_t>(unit));
  if (held != received_pictures_.end() && !frozen_[unit]) {
    // Both signs are needed: a picture may decode without complaint and still be wrong because a
    // frame it predicts from was damaged.
    const bool damaged = held->second.corrupt || facts_[unit].damaged;
    row.state = damaged ? FrameState::kConcealed : FrameState::kDecoded;
    std::swap(shown_, held->second.picture);
    received_decoder_.recycle(std::move(held->second.picture));
    received_pictures_.erase(held);
    anything_shown_ = true;
  } else {
    // A picture decoded during a freeze is discarded, leaving `shown_` as it was.
    if (held != received_pictures_.end()) {
      received_decoder_.recycle(std::move(held->second.picture));
      received_pictures_.erase(held);
    }
    row.state = FrameState::kFrozen;
    // Until a first picture arrives the screen is mid-grey, at the reference's size so that the
    // comparison below can run.
    if (!anything_shown_) shown_.fill(reference_.width, reference_.height, 128);
  }
  if (!shown_.same_size(reference_)) {
    *error = "the received pictures are " + std::to_string(shown_.width) + "x" +
             std::to_string(shown_.height) + ", the reference pictures " +
             std::to_string(reference_.width) + "x" + std::to_string(reference_.height);
    return false;
  }
  evaluation_->width = reference_.width;
  evaluation_->height = reference_.height;
  // Frozen frames are measured too, so a freeze costs quality according to how far the scene has
  // moved on.
  row.quality = compare_pictures(shown_, reference_);
  row.mos = mos_class(row.quality.psnr_all_db);
  evaluation_->frames.push_back(row);
  if (options_.on_compared) options_.on_compared(row, shown_, reference_);
  // Runs after the row is stored; a callback that returns false ends the evaluation.
  return !options_.on_shown_picture || options_.on_shown_picture(shown_, error);
}

}  // namespace

constexpr tools::EnumName<FrameState> kFrameStateNames[] = {
    {FrameState::kDecoded, "decoded"},
    {FrameState::kConcealed, "concealed"},
    {FrameState::kFrozen, "frozen"},
};

const char* frame_state_name(FrameState state) { return tools::name_of(kFrameStateNames, state); }

constexpr tools::EnumName<LostIdrPolicy> kLostIdrPolicyNames[] = {
    {LostIdrPolicy::kDecode, "decode"},
    {LostIdrPolicy::kGrey, "grey"},
    {LostIdrPolicy::kFreeze, "freeze"},
};

const char* lost_idr_policy_name(LostIdrPolicy policy) { return tools::name_of(kLostIdrPolicyNames, policy); }

// Leaves `*policy` untouched when the name is unknown.
bool parse_lost_idr_policy(const std::string& name, LostIdrPolicy* policy) {
  const std::optional<LostIdrPolicy> found = tools::value_named(kLostIdrPolicyNames, name);
  if (found) *policy = *found;
  return found.has_value();
}

// Loads and depacketizes both streams, compares them frame by frame, then summarizes. On failure
// `*evaluation` may hold the rows finished so far, but no summary.
bool evaluate_streams(const std::string& sent_path, const std::string& received_path,
                      const EvaluationOptions& options, VideoEvaluation* evaluation,
                      std::string* error) {
  *evaluation = VideoEvaluation{};
  error->clear();
  RtpPacketStream sent;
  RtpPacketStream received;
  if (!load_rtp_stream(sent_path, false, &sent, error) ||
      !load_rtp_stream(received_path, true, &received, error)) {
    return false;
  }
  Depacketized sent_frames;
  Depacketized received_frames;
  // Only the codec choice carries over to the sent stream; the remaining options describe how to
  // treat the received one.
  DepacketizeOptions sent_options;
  sent_options.codec = options.depacketize.codec;
  // Both streams are laid out against the sent packets, which is what lets one index address the
  // same frame in each.
  if (!depacketize(sent, &sent, sent_options, &sent_frames, error) ||
      !depacketize(received, &sent, options.depacketize, &received_frames, error)) {
    return false;
  }
  Evaluator evaluator(options, sent_frames, received_frames, evaluation);
  if (!evaluator.run(sent_path, error)) return false;
  evaluation->summary =
      summarize(evaluation->frames, received_frames.counts, evaluation->frame_rate);
  // Set last, because the assignment above replaces the whole summary.
  evaluation->summary.codec = sent_frames.codec;
  return true;
}

}  // namespace quillon::video
