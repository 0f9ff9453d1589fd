// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/report/figure_labels.h"

#include <algorithm>
#include <utility>

namespace quillon::sweep {

namespace {

// Turns column names into the words a reader sees and picks which figures a report shows, all from
// fixed tables. label_of searches kLabels from the top and falls back to rewriting the name, so a
// new column works before it has an entry. main_figures filters kMainFigures by what the runs
// offer, while starts_at_zero looks only at the name's ending. Nothing here keeps state, so the
// functions can be called in any order.
struct Label {
  const char* name;
  const char* label;
};

// Figures of the statistics file and the streams, then the factors.
constexpr Label kLabels[] = {
    {"bits_total", "bits sent"},
    {"bits_in_error", "bits in error"},
    {"bit_error_rate", "bit error rate"},
    {"frames_total", "frames sent"},
    {"frames_in_error", "frames in error"},
    {"frame_error_rate", "frame error rate"},
    {"packets_total", "packets sent"},
    {"packets_lost", "packets lost"},
    {"packet_loss_rate", "packet loss rate"},
    {"effective_bitrate_kbps", "effective bitrate (kbit/s)"},
    {"effective_net_bitrate_kbps", "effective net bitrate (kbit/s)"},
    {"link_frames_sent", "radio link frames sent"},
    {"retransmissions", "retransmissions"},
    {"dummy_frames", "dummy frames"},
    {"link_total_bitrate_kbps", "link bitrate (kbit/s)"},
    {"link_total_net_bitrate_kbps", "link net bitrate (kbit/s)"},
    {"link_effective_net_bitrate_kbps", "link effective net bitrate (kbit/s)"},
    {"simulation_time_ms", "simulation time (ms)"},
    {"mean_delay_ms", "mean delay (ms)"},
    {"max_delay_ms", "maximum delay (ms)"},
    {"longest_loss_run", "longest loss run (packets)"},
    {"video_mean_psnr_db", "mean PSNR (dB)"},
    {"video_mean_ssim", "mean SSIM"},
    {"video_frames_frozen", "frozen frames"},
    {"ber", "bit error rate"},
    {"mean_burst_bits", "mean burst length (bits)"},
    {"bad_ber", "bit error rate in the bad state"},
    {"channel", "channel"},
    {"pattern", "error pattern"},
    {"input", "input stream"},
    {"system", "system"},
    {"acknowledged", "acknowledged mode"},
    {"fully_persistent", "fully persistent ARQ"},
    {"max_retransmissions", "maximum retransmissions"},
    {"bitrate_kbps", "bitrate (kbit/s)"},
    {"frame_size_bits", "frame size (bits)"},
    {"compressed_header_bytes", "compressed header (bytes)"},
    {"agent_header_bytes", "agent header (bytes)"},
    {"link_header_bytes", "link header (bytes)"},
};

// The order here is the order of main_figures' result.
constexpr const char* kMainFigures[] = {"packet_loss_rate", "frame_error_rate", "mean_delay_ms",
                                        "video_mean_psnr_db", "video_mean_ssim", "video_frames_frozen"};

}  // namespace

// The whole name must match, case included. Two names may share a label: "ber" and
// "bit_error_rate" both give "bit error rate". A name outside the table, such as "queue_length",
// becomes "queue length", without a unit.
std::string label_of(const std::string& name) {
  for (const Label& entry : kLabels) {
    if (name == entry.name) return entry.label;
  }
  std::string label = name;
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

// Decided by suffix alone: video_mean_psnr_db and video_mean_ssim give false, mean_delay_ms gives
// true. A new figure counts as starting at zero unless its name has one of these endings.
bool starts_at_zero(const std::string& figure) {
  return !figure.ends_with("_db") && !figure.ends_with("_ssim");
}

// Walks the fixed list rather than `available`, so the caller's order has no effect and a name
// given twice appears once. The result is empty when none of them is available.
std::vector<std::string> main_figures(const std::vector<std::string>& available) {
  std::vector<std::string> figures;
  for (const char* figure : kMainFigures) {
    if (std::find(available.begin(), available.end(), figure) != available.end()) figures.emplace_back(figure);
  }
  return figures;
}

}  // namespace quillon::sweep
