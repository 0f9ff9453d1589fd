// SPDX-License-Identifier: GPL-3.0-or-later
// The radio link agent's configuration and its statistics; the sending side is in
// frame_transmission.cc, the receiving side in frame_reception.cc.
#include "radio_link_agent/radio_link_agent.h"

#include "common/diagnostics.h"
#include "common/statistics_math.h"
#include "common/summary_file.h"

namespace quillon {

namespace {

// Turns the raw settings into the checked config_ that the sender and receiver work with, and
// later turns their counters into bitrates. init has to run first; within it the bearer values and
// the mode are settled before the sides are configured. Values are checked one after another, and
// a refused one ends the run through fatal_error, so the log keeps the lines written up to that
// point.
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
                          SduSource* sdu_source, SduSink* sdu_sink,
                          std::int64_t pattern_length_bytes) {
  // Set before anything else, because the helpers called below log through it.
  log_ = log;
  log_line(log_, "%s: start initialization process\n", name_);
  configure_bearer(settings);
  configure_mode(settings);
  // Each side has a config_ of its own, so the hand-over has to wait until both configure steps
  // have filled in the agent's.
  sender_.configure(config_, log_, sdu_source);
  receiver_.configure(config_, sdu_sink);
  // Only this mode resends a frame without limit, so only here could a run go on forever with
  // frames that never get through.
  if (config_.acknowledged_mode && config_.fully_persistent) {
    endless_arq_watch_.arm(config_.frame_size_bits, pattern_length_bytes);
  }
  log_line(log_, "%s: end initialization process\n", name_);
}

// The order matters beyond the log: the interval needs both bitrate and frame size, and the header
// check needs the frame size.
void RadioLinkAgent::configure_bearer(const RadioLinkAgentSettings& settings) {
  const std::int32_t bitrate_kbps = settings.bitrate_kbps;
  // 0 and -8 also leave no remainder when divided by 8; the helper's lower bound refuses them and
  // so keeps the division below from dividing by 0.
  if (!is_positive_multiple_of_8(bitrate_kbps)) {
    fatal_error("!!error in module %s: illegal value %d for the radio bearer bitrate\n", name_,
                bitrate_kbps);
  }
  log_line(log_, "%s: nominal radio bearer bitrate is %d kbit/s\n", name_, bitrate_kbps);

  const std::int32_t frame_size_bits = settings.frame_size_bits;
  if (!is_positive_multiple_of_8(frame_size_bits)) {
    fatal_error("!!error in module %s: illegal value %d for the frame size\n", name_,
                frame_size_bits);
  }
  config_.frame_size_bits = frame_size_bits;
  log_line(log_, "%s: using radio link frames of size %d bits\n", name_, frame_size_bits);

  // 1 kbit/s is 1 bit per ms, so the quotient is in ms. Integer division drops the remainder: 336
  // bits at 64 kbit/s give 5 ms, not 5.25.
  config_.tti_ms = frame_size_bits / bitrate_kbps;
  log_line(log_, "%s: using a transmission time interval of %d ms\n", name_, config_.tti_ms);
  // Happens when the frame has fewer bits than the bitrate's number, as with 320 / 384. The 0 ms
  // line is already in the log by then.
  if (config_.tti_ms == 0) {
    // The clock would never move and the run would never end.
    fatal_error(
        "!!error in module %s: a transmission time interval of 0 ms cannot advance the simulation "
        "clock\n",
        name_);
  }

  const std::int32_t header_bytes = settings.header_bytes;
  if (header_bytes < 1) {
    fatal_error("!!error in module %s: illegal value %d for the radio link agent header size\n",
                name_, header_bytes);
  }
  // Widened to 64 bits because eight times a large header would overflow 32 bits. With 320-bit
  // frames a 40-byte header is refused and 39 bytes pass, leaving one byte for data.
  if (8 * std::int64_t{header_bytes} >= frame_size_bits) {
    // No segment would ever fit: the pending SDU would never advance.
    fatal_error(
        "!!error in module %s: a radio link agent header of %d bytes leaves no room for data in "
        "frames of %d bits\n",
        name_, header_bytes, frame_size_bits);
  }
  config_.header_bytes = header_bytes;
  log_line(log_, "%s: adding %d bytes of header info to each PDU\n", name_, header_bytes);
}

void RadioLinkAgent::configure_mode(const RadioLinkAgentSettings& settings) {
  // A missing answer equals neither letter, so it ends in the error branch like any wrong
  // character. The comparison is case-sensitive.
  const std::optional<char> mode = settings.acknowledged_answer;
  if (mode == 'y') {
    config_.acknowledged_mode = true;
    log_line(log_, "%s: operates in acknowledged mode\n", name_);
  } else if (mode == 'n') {
    config_.acknowledged_mode = false;
    log_line(log_, "%s: operates in unacknowledged mode\n", name_);
  } else {
    fatal_error("!!error in module %s: illegal value %c for the mode indicator\n", name_, mode);
  }

  const std::optional<char> persistency = settings.fully_persistent_answer;
  // In unacknowledged mode the persistency answer and the maximum are not checked at all, so even
  // an 'x' is accepted there.
  if (config_.acknowledged_mode) {
    if (persistency == 'y') {
      config_.fully_persistent = true;
      log_line(log_, "%s: ARQ is fully-persistent\n", name_);
    } else if (persistency == 'n') {
      config_.fully_persistent = false;
      // Looked at only when persistency is 'n'; with full persistence config_ keeps its 0, which
      // is then no limit of zero.
      const std::int32_t max_retransmissions = settings.max_retransmissions;
      if (max_retransmissions < 1) {
        fatal_error(
            "!!error in module %s: illegal value %d for the maximum number of retransmissions\n",
            name_, max_retransmissions);
      }
      config_.max_retransmissions = max_retransmissions;
      log_line(log_, "%s: maximum number of retransmissions per frame is limited to %d\n", name_,
               max_retransmissions);
    } else {
      fatal_error("!!error in module %s: illegal value %c for the persistency indiator\n", name_,
                  persistency);
    }
  }
}

LinkCounts RadioLinkAgent::counts() const {
  const SentFrameCounts& sent = sender_.counts();
  // Filled by position, so the order must follow the fields of LinkCounts; they share one type,
  // and a swap would compile unnoticed.
  return {sent.frames_sent, sent.retransmissions, sent.dummy_frames, receiver_.correct_data_bits()};
}

void RadioLinkAgent::write_statistics(std::FILE* statistics, SummaryFile& summary) {
  const std::int32_t current_time_ms = sender_.current_time_ms();
  // The local variable hides the method of the same name, hence this->.
  const LinkCounts counts = this->counts();
  const std::int64_t frame_bits = config_.frame_size_bits;
  // Net of the header only: dummy frames and retransmissions still count in the total net bitrate.
  // A 320-bit frame with a 2-byte header has 304 net bits.
  const std::int64_t frame_net_bits = frame_bits - 8 * std::int64_t{config_.header_bytes};
  // Bits divided by ms are already kbit/s, so no scaling factor appears.
  const double total_bitrate = ratio(frame_bits * counts.frames_sent, current_time_ms);
  const double total_net_bitrate = ratio(frame_net_bits * counts.frames_sent, current_time_ms);
  const double effective_net_bitrate = ratio(counts.correct_data_bits, current_time_ms);
  print_statistics_heading(statistics, name_);
  print_to(statistics, kStatisticsLines, counts.frames_sent, counts.retransmissions,
           counts.dummy_frames, total_bitrate, total_net_bitrate, effective_net_bitrate);
  print_to(statistics, kStatisticsRule);
  print_to(statistics, "total simulation time: %d ms\n", current_time_ms);
  print_to(statistics, kStatisticsRule);
  summary.append(name_, format("%d\t", current_time_ms));
}

}  // namespace quillon
