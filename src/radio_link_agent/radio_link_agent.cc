// The radio link agent's configuration, its watch over fully-persistent ARQ
// and its statistics; the sending side is in frame_transmission.cc, the
// receiving side in frame_reception.cc.
#include "radio_link_agent/radio_link_agent.h"

#include <numeric>

#include "common/diagnostics.h"
#include "common/run_files.h"
#include "common/statistics_math.h"

namespace quillon {

namespace {

bool is_positive_multiple_of_8(std::int32_t value) { return value >= 1 && value % 8 == 0; }

// The agent's lines of the statistics file, from its heading to the rule
// above the simulation time.
constexpr std::string_view kStatisticsLines = text_block(R"(
total number of radio link frames transmitted:  %10d
number of retransmissions:                      %10d
number of dummy frames:                         %10d

total bitrate (including radio link header):                %f kbit/s
total net bitrate (excluding radio link header):            %f kbit/s
effective net bitrate (including only correct data bits):   %f kbit/s
)");

}  // namespace

void RadioLinkAgent::init(const RadioLinkAgentSettings& settings, std::FILE* log,
                          PacketDataAgent* packet_agent, std::int64_t pattern_length_bytes) {
  log_ = log;
  log_line(log_, "%s: start initialization process\n", name_);
  packet_agent_ = packet_agent;
  settings_ = settings;  // checked by the two steps below, one setting after the other
  configure_bearer();
  configure_mode();
  watch_for_endless_arq_ = acknowledged_mode_ && fully_persistent_;
  if (watch_for_endless_arq_) idle_pass_limit_ = endless_arq_idle_pass_limit(settings_.frame_size_bits, pattern_length_bytes);
  log_line(log_, "%s: end initialization process\n", name_);
}

void RadioLinkAgent::configure_bearer() {
  const std::int32_t bitrate_kbps = settings_.bitrate_kbps;
  if (!is_positive_multiple_of_8(bitrate_kbps)) {
    fatal_error("!!error in module %s: illegal value %d for the radio bearer bitrate\n", name_,
                bitrate_kbps);
  }
  log_line(log_, "%s: nominal radio bearer bitrate is %d kbit/s\n", name_, bitrate_kbps);

  const std::int32_t frame_size_bits = settings_.frame_size_bits;
  if (!is_positive_multiple_of_8(frame_size_bits)) {
    fatal_error("!!error in module %s: illegal value %d for the frame size\n", name_,
                frame_size_bits);
  }
  log_line(log_, "%s: using radio link frames of size %d bits\n", name_, frame_size_bits);

  tti_ms_ = frame_size_bits / bitrate_kbps;
  log_line(log_, "%s: using a transmission time interval of %d ms\n", name_, tti_ms_);
  if (tti_ms_ == 0) {
    // The clock would never move and the run would never end.
    fatal_error(
        "!!error in module %s: a transmission time interval of 0 ms cannot advance the simulation "
        "clock\n",
        name_);
  }

  const std::int32_t header_bytes = settings_.header_bytes;
  if (header_bytes < 1) {
    fatal_error("!!error in module %s: illegal value %d for the radio link agent header size\n",
                name_, header_bytes);
  }
  if (8 * std::int64_t{header_bytes} >= frame_size_bits) {
    // No segment would ever fit: the pending SDU would never advance.
    fatal_error(
        "!!error in module %s: a radio link agent header of %d bytes leaves no room for data in "
        "frames of %d bits\n",
        name_, header_bytes, frame_size_bits);
  }
  log_line(log_, "%s: adding %d bytes of header info to each PDU\n", name_, header_bytes);
}

void RadioLinkAgent::configure_mode() {
  const std::optional<char> mode = settings_.acknowledged_answer;
  if (mode == 'y') {
    acknowledged_mode_ = true;
    log_line(log_, "%s: operates in acknowledged mode\n", name_);
  } else if (mode == 'n') {
    acknowledged_mode_ = false;
    log_line(log_, "%s: operates in unacknowledged mode\n", name_);
  } else {
    fatal_error("!!error in module %s: illegal value %c for the mode indicator\n", name_, mode);
  }

  const std::optional<char> persistency = settings_.fully_persistent_answer;
  if (acknowledged_mode_) {
    if (persistency == 'y') {
      fully_persistent_ = true;
      log_line(log_, "%s: ARQ is fully-persistent\n", name_);
    } else if (persistency == 'n') {
      fully_persistent_ = false;
      const std::int32_t max_retransmissions = settings_.max_retransmissions;
      if (max_retransmissions < 1) {
        fatal_error(
            "!!error in module %s: illegal value %d for the maximum number of retransmissions\n",
            name_, max_retransmissions);
      }
      log_line(log_, "%s: maximum number of retransmissions per frame is limited to %d\n", name_,
               max_retransmissions);
    } else {
      fatal_error("!!error in module %s: illegal value %c for the persistency indiator\n", name_,
                  persistency);
    }
  }
}

// Fully-persistent ARQ can loop for ever when the queued frames keep landing
// on hit pattern bytes. During idle passes only the pattern position (at most
// L / gcd(F, L) values for frames of F bytes and a pattern of L bytes) and the
// queue's timing (at most 4 configurations) change, so more idle passes in a
// row than 4 * L / gcd(F, L) repeat a state: the run can never finish.
std::uint64_t endless_arq_idle_pass_limit(std::int32_t frame_size_bits, std::int64_t pattern_length_bytes) {
  const auto length = static_cast<std::uint64_t>(pattern_length_bytes);
  const auto frame_bytes = static_cast<std::uint64_t>(frame_size_bits / 8);
  return 4 * (length / std::gcd(frame_bytes, length));
}

void RadioLinkAgent::count_idle_pass(bool idle) {
  consecutive_idle_passes_ = idle ? consecutive_idle_passes_ + 1 : 0;
  if (watch_for_endless_arq_ && consecutive_idle_passes_ > idle_pass_limit_) {
    fatal_error(
        "!!error in module %s: the frames waiting for retransmission can never pass the error "
        "pattern - fully-persistent ARQ cannot finish the run\n",
        name_);
  }
}

void RadioLinkAgent::write_statistics(std::FILE* statistics, SummaryFile& summary) {
  const std::int64_t frame_bits = settings_.frame_size_bits;
  const std::int64_t frame_net_bits = frame_bits - 8 * std::int64_t{settings_.header_bytes};
  const double total_bitrate = ratio(frame_bits * counts_.frames_sent, current_time_ms_);
  const double total_net_bitrate = ratio(frame_net_bits * counts_.frames_sent, current_time_ms_);
  const double effective_net_bitrate = ratio(counts_.correct_data_bits, current_time_ms_);
  print_statistics_heading(statistics, name_);
  print_to(statistics, kStatisticsLines, counts_.frames_sent, counts_.retransmissions,
           counts_.dummy_frames, total_bitrate, total_net_bitrate, effective_net_bitrate);
  print_to(statistics, kStatisticsRule);
  print_to(statistics, "total simulation time: %d ms\n", current_time_ms_);
  print_to(statistics, kStatisticsRule);
  summary.append(name_, format("%d\t", current_time_ms_));
}

}  // namespace quillon
