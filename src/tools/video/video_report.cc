// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video/video_report.h"

#include <array>
#include <cinttypes>
#include <cmath>

namespace quillon::video {

namespace {

// The picture types a summary shows: an H.265 IRAP picture in the place of the IDR picture.
std::array<std::size_t, 4> reported_types(VideoCodec codec) {
  // The first of the four shown types depends on the codec: kIrap for H.265, kIdr for anything
  // else. Text and JSON both take their list from here, so they show the same types.
  const PictureType key = codec == VideoCodec::kH265 ? PictureType::kIrap : PictureType::kIdr;
  // The results are enum values used directly as indices into frames_of_type and
  // frames_of_type_with_losses. summarize() fills those arrays by the same cast, so the two must
  // stay in step.
  return {static_cast<std::size_t>(key), static_cast<std::size_t>(PictureType::kIntra),
          static_cast<std::size_t>(PictureType::kPredicted), static_cast<std::size_t>(PictureType::kBipredicted)};
}

// The label is padded to 22 columns and the value right-aligned in 10. These are minimum widths,
// so a longer label or value shifts its line but is not cut. The summary's own format strings
// repeat the two widths to keep the columns aligned.
void line(std::FILE* out, const char* label, std::int64_t value) {
  std::fprintf(out, "%-22s %10" PRId64 "\n", label, value);
}

// `format` must take exactly one double. Infinities are spelled out before formatting, because the
// C library may print either "inf" or "infinity". A NaN does reach snprintf.
std::string number(double value, const char* format) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  // snprintf bounds the write to the buffer, so a very large value would be truncated rather than
  // overflow it.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// `with_sent` says whether the figures of the sending side are shown. Without it the lines for
// packets sent, packets late and the four frame outcomes are left out, not printed as zero.
void write_depacketize_text(std::FILE* out, const DepacketizeCounts& counts, bool with_sent) {
  if (with_sent) line(out, "packets sent", counts.packets_sent);
  line(out, "packets received", counts.packets_received);
  line(out, "packets lost", counts.packets_lost);
  if (with_sent) line(out, "packets late", counts.packets_late);
  line(out, "packets duplicated", counts.packets_duplicate);
  // The same counter is printed either way. Only its label changes, so frames_sent holds the
  // frames received when `with_sent` is false.
  line(out, with_sent ? "frames sent" : "frames received", counts.frames_sent);
  if (with_sent) {
    line(out, "frames complete", counts.frames_complete);
    line(out, "frames damaged", counts.frames_damaged);
    line(out, "frames lost", counts.frames_lost);
    line(out, "frames late", counts.frames_late);
  }
  line(out, "NAL units dropped", counts.nal_units_dropped);
}

// Makes the same selection as write_depacketize_text, so a change to the figures shown belongs in
// both. A figure that does not apply has no key at all, which lets a reader tell it from a count
// of zero.
tools::Json depacketize_json(const DepacketizeCounts& counts, bool with_sent) {
  tools::Json json;
  if (with_sent) json["packets_sent"] = counts.packets_sent;
  json["packets_received"] = counts.packets_received;
  json["packets_lost"] = counts.packets_lost;
  if (with_sent) json["packets_late"] = counts.packets_late;
  json["packets_duplicated"] = counts.packets_duplicate;
  if (with_sent) {
    json["frames_sent"] = counts.frames_sent;
    json["frames_complete"] = counts.frames_complete;
    json["frames_damaged"] = counts.frames_damaged;
    json["frames_lost"] = counts.frames_lost;
    json["frames_late"] = counts.frames_late;
  } else {
    // As in the text form, frames_sent is the source here too, under the key that fits a run
    // without the sent stream.
    json["frames_received"] = counts.frames_sent;
  }
  json["nal_units_dropped"] = counts.nal_units_dropped;
  return json;
}

// Prints an already computed summary; the only arithmetic here turns shares into percentages. The
// PSNR means were capped frame by frame and can be printed as plain numbers, while the mean-MSE
// PSNRs may be infinite and go through number().
void write_summary_text(std::FILE* out, const QualitySummary& summary) {
  line(out, "frames sent", summary.frames_sent);
  line(out, "frames decoded", summary.frames_decoded);
  line(out, "frames concealed", summary.frames_concealed);
  line(out, "frames frozen", summary.frames_frozen);
  line(out, "packets sent", summary.packets_sent);
  line(out, "packets received", summary.packets_received);
  line(out, "packets lost", summary.packets_lost);
  line(out, "packets late", summary.packets_late);
  std::fprintf(out, "%-22s %10.2f dB\n", "mean PSNR Y", summary.mean_psnr_y_db);
  std::fprintf(out, "%-22s %10.2f dB (infinite PSNR counted as %.0f dB)\n", "mean PSNR",
               summary.mean_psnr_db, kPsnrCapDb);
  std::fprintf(out, "%-22s %10.4f\n", "mean SSIM Y", summary.mean_ssim_y);
  std::fprintf(out, "%-22s %10.4f\n", "mean SSIM", summary.mean_ssim);
  // The shares are fractions from 0 to 1: 3 frames of 24 are stored as 0.125 and printed as 12.5
  // %.
  std::fprintf(out, "%-22s %10.1f %%\n", "frames below 30 dB", 100 * summary.share_below_30_db);
  std::fprintf(out, "%-22s %10.1f %%\n", "frames below 25 dB", 100 * summary.share_below_25_db);
  std::fprintf(out, "%-22s %10" PRId64 " frames (%.0f ms)\n", "longest freeze",
               summary.longest_freeze_frames, summary.longest_freeze_ms);
  std::fprintf(out, "%-22s %10" PRId64 " (%.0f ms frozen in all)\n", "stalls", summary.stalls,
               summary.stalled_ms);
  std::fprintf(out, "%-22s %10" PRId64 " (decodable frame rate %.3f)\n", "frames decodable",
               summary.frames_decodable, summary.decodable_frame_rate);
  // The strings returned by number() are temporaries that live until the end of the full
  // expression, so their c_str() pointers stay valid for the whole fprintf call.
  std::fprintf(out, "%-22s %10s dB (of the mean MSE; Y %s dB)\n", "mean PSNR, mean MSE",
               number(summary.mean_mse_psnr_db, "%.2f").c_str(), number(summary.mean_mse_psnr_y_db, "%.2f").c_str());
  // Index i of frames_by_mos counts class i + 1, so the array is read from index 4 down to 0 to
  // list class 5 first.
  std::fprintf(out, "%-22s %10.2f (EvalVid classes 5 to 1: %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64
               " frames)\n", "mean MOS", summary.mean_mos, summary.frames_by_mos[4], summary.frames_by_mos[3],
               summary.frames_by_mos[2], summary.frames_by_mos[1], summary.frames_by_mos[0]);
  // This line is built in pieces: the label, then one entry per reported type, then the newline
  // after the loop.
  std::fprintf(out, "%-22s", "frames with losses");
  for (const std::size_t t : reported_types(summary.codec)) {
    // The frames with losses come before the total, so 3 affected frames out of 20 appear as 3/20.
    std::fprintf(out, " %s %" PRId64 "/%" PRId64, picture_type_name(static_cast<PictureType>(t)),
                 summary.frames_of_type_with_losses[t], summary.frames_of_type[t]);
  }
  std::fputc('\n', out);
}

namespace {

// JSON has no infinity: an infinite PSNR is written as null.
tools::Json finite_or_null(double value) { return std::isfinite(value) ? tools::Json(value) : tools::Json(); }

}  // namespace

// Gives the same figures as the text, with some differences in form: shares stay fractions instead
// of percentages, frames_by_mos runs from class 1 up to class 5, and an infinite mean-MSE PSNR
// becomes null. The cap is written out as psnr_cap_db so that a reader can interpret the capped
// means.
tools::Json summary_json(const QualitySummary& summary) {
  tools::Json types;
  for (const std::size_t t : reported_types(summary.codec)) {
    // The type's printed name is the key, so the names of the four reported types must differ or
    // one entry would replace another.
    types[picture_type_name(static_cast<PictureType>(t))] = {{"sent", summary.frames_of_type[t]},
                                                             {"with_losses", summary.frames_of_type_with_losses[t]}};
  }
  return {
      {"frames_sent", summary.frames_sent},
      {"frames_decoded", summary.frames_decoded},
      {"frames_concealed", summary.frames_concealed},
      {"frames_frozen", summary.frames_frozen},
      {"packets_sent", summary.packets_sent},
      {"packets_received", summary.packets_received},
      {"packets_lost", summary.packets_lost},
      {"packets_late", summary.packets_late},
      {"mean_psnr_y_db", summary.mean_psnr_y_db},
      {"mean_psnr_db", summary.mean_psnr_db},
      {"mean_ssim_y", summary.mean_ssim_y},
      {"mean_ssim", summary.mean_ssim},
      {"share_below_30_db", summary.share_below_30_db},
      {"share_below_25_db", summary.share_below_25_db},
      {"longest_freeze_frames", summary.longest_freeze_frames},
      {"longest_freeze_ms", summary.longest_freeze_ms},
      {"psnr_cap_db", kPsnrCapDb},
      {"frames_per_second", summary.frames_per_second},
      {"stalls", summary.stalls},
      {"stalled_ms", summary.stalled_ms},
      {"frames_decodable", summary.frames_decodable},
      {"decodable_frame_rate", summary.decodable_frame_rate},
      {"mean_mos", summary.mean_mos},
      {"frames_by_mos", {summary.frames_by_mos[0], summary.frames_by_mos[1], summary.frames_by_mos[2],
                         summary.frames_by_mos[3], summary.frames_by_mos[4]}},
      {"mean_mse_psnr_y_db", finite_or_null(summary.mean_mse_psnr_y_db)},
      {"mean_mse_psnr_db", finite_or_null(summary.mean_mse_psnr_db)},
      {"frame_types", types},
  };
}

// Rows follow the order of `frames`. PSNR values are written uncapped, unlike in the summary
// means, so averaging a column that contains "inf" does not reproduce the summary.
void write_frames_csv(std::FILE* out, const std::vector<FrameQuality>& frames) {
  // The 21 names must match the conversions and arguments of the row below in number and order; a
  // new column has to be added in all three places.
  std::fputs("frame,rtp_timestamp,send_ms,state,packets_sent,packets_lost,packets_late,"
             "psnr_y_db,psnr_u_db,psnr_v_db,psnr_db,ssim_y,ssim_u,ssim_v,ssim,"
             "frame_type,bytes,nal_units_sent,nal_units_lost,decodable,mos\n",
             out);
  for (const FrameQuality& frame : frames) {
    const PictureQuality& q = frame.quality;
    // Fields are written without quoting, so state and type names must not contain commas. The
    // fixed-width integers need their PRI macros, and the number() temporaries last until the call
    // returns.
    std::fprintf(out, "%" PRId64 ",%" PRIu32 ",%" PRId32 ",%s,%d,%d,%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%" PRId64
                 ",%d,%d,%d,%d\n",
                 frame.frame, frame.rtp_timestamp, frame.send_ms, frame_state_name(frame.state),
                 frame.packets_sent, frame.packets_lost, frame.packets_late,
                 number(q.psnr_db[0], "%.6f").c_str(), number(q.psnr_db[1], "%.6f").c_str(),
                 number(q.psnr_db[2], "%.6f").c_str(), number(q.psnr_all_db, "%.6f").c_str(),
                 number(q.ssim[0], "%.8f").c_str(), number(q.ssim[1], "%.8f").c_str(),
                 number(q.ssim[2], "%.8f").c_str(), number(q.ssim_all, "%.8f").c_str(),
                 picture_type_name(frame.type), frame.bytes, frame.nal_units_sent, frame.nal_units_lost,
                 frame.decodable ? 1 : 0, frame.mos);
  }
}

}  // namespace quillon::video
