// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/channel/wcdma_link.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "tools/channel/interleavers.h"

namespace quillon::channel {

namespace {

// Each random stream of a link gets its own seed, so that a change in how one
// is drawn leaves the others as they were.
std::uint64_t stream_seed(std::uint64_t seed, std::uint64_t stream) {
  // The product wraps modulo 2^64, and the odd multiplier keeps distinct stream numbers distinct,
  // so streams 1 to 4 of one link seed never share a seed.
  return seed ^ (stream * 0x9E3779B97F4A7C15ull);
}

double from_db(double db) { return std::pow(10.0, db / 10.0); }
// The floor of 1e-30 turns a zero or vanishing power into -300 dB rather than minus infinity,
// which would spoil the running dB sums for good.
double to_db(double linear) { return 10.0 * std::log10(std::max(linear, 1e-30)); }

// Channel bits of a TTI: the coded bits scaled by the rate matching, rounded
// up to whole symbols in every radio frame.
std::size_t tti_channel_bits(std::size_t coded, double rate_match, std::size_t unit) {
  const double scaled = std::round(static_cast<double>(coded) * rate_match);
  const std::size_t bits = static_cast<std::size_t>(std::max(scaled, 1.0));
  // Integer round-up to a multiple of unit: with two QPSK frames unit is 4, so 402 bits become 405
  // / 4 * 4 = 404, or 202 per frame. The minimum of 1 above guarantees at least one unit.
  return (bits + unit - 1) / unit * unit;
}

// Constants of the SIR target's range: wide enough for any sensible link, and
// a bound so that a link stuck at full power does not raise it for ever.
constexpr double kLowestTargetDb = -30.0;
constexpr double kHighestTargetDb = 40.0;

}  // namespace

// Population deviation from the two running sums: slots at 3 and 5 dB give sums 8 and 34, mean 4,
// variance 17 - 16 = 1, so 1 dB. Rounding can push the variance of near-equal slots just below
// zero, hence the clamp before the root.
double SlotSirStatistics::deviation_db() const {
  if (slots < 2) return 0.0;
  const double n = static_cast<double>(slots);
  const double mean = sum_db / n;
  return std::sqrt(std::max(0.0, sum_squares_db / n - mean * mean));
}

// Derives once what depends only on the settings, above all tx_map_, which folds rate matching and
// both interleavers into one lookup that transmit() uses in reverse. noise_ takes the address of
// noise_random_, so that member must stay declared before it.
WcdmaLink::WcdmaLink(const LinkSettings& settings)
    : settings_(settings),
      crc_(settings.format.crc_bits),
      data_random_(stream_seed(settings.seed, 1)),
      noise_random_(stream_seed(settings.seed, 2)),
      command_random_(stream_seed(settings.seed, 3)),
      noise_(&noise_random_),
      fading_(rake_fingers(profile_paths(settings.propagation)),
              settings.propagation != Propagation::kAwgn,
              doppler_hz(settings.speed_kmh, settings.carrier_mhz),
              static_cast<std::uint32_t>(stream_seed(settings.seed, 4) >> 32)) {
  assert(check_settings(settings).empty());
  const TransportFormat& f = settings.format;
  const std::size_t blocks = static_cast<std::size_t>(f.blocks_per_tti);
  const std::size_t data_bits = blocks * static_cast<std::size_t>(f.block_bits);
  with_crc_ = static_cast<std::size_t>(f.block_bits + f.crc_bits);
  layout_ = segment(blocks * with_crc_, f.code);
  const std::size_t coded = layout_.blocks * coded_bits(layout_.block_bits, f.code);
  const std::size_t frames = static_cast<std::size_t>(f.tti_ms / 10);
  const std::size_t bits = tti_channel_bits(coded, f.rate_match, frames * (settings.qpsk ? 2 : 1));
  const PositionMap matched =
      match_tti(coded, bits, f.code == Code::kTurbo, layout_.blocks, layout_.block_bits);
  assert(matched.size() == bits);
  const PositionMap first = compose(matched, first_interleaver(bits, frames));
  bits_per_frame_ = bits / frames;
  const PositionMap second = second_interleaver(bits_per_frame_);
  tx_map_.resize(bits);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t i = 0; i < bits_per_frame_; ++i) {
      // The same permutation serves each frame, shifted to the frame's start: with 300 bits per
      // frame and second[5] = 150, channel bit 305 of the TTI takes first[300 + 150].
      tx_map_[frame * bits_per_frame_ + i] = first[frame * bits_per_frame_ + second[i]];
    }
  }
  // CRC, filler, tail and parity energy is all charged to the data bits: 976 channel bits for 244
  // data bits give a factor of 4, about 6 dB.
  ebn0_per_sir_ = static_cast<double>(bits) / static_cast<double>(data_bits);
  if (f.code == Code::kConvolutionalHalf) convolutional_.emplace(2);
  if (f.code == Code::kConvolutionalThird) convolutional_.emplace(3);
  if (settings.power_control) {
    inner_.emplace(settings.inner, &command_random_);
    // Dividing by ebn0_per_sir_ is a subtraction in dB: with a factor of 4, an initial Eb/N0 of 8
    // dB starts the SIR target near 2 dB. nominal_sir_ stays 1 in this branch, so the inner loop's
    // power alone sets the level.
    outer_.emplace(settings.target_bler, settings.outer_step_db,
                   settings.initial_ebn0_db - to_db(ebn0_per_sir_), kLowestTargetDb,
                   kHighestTargetDb);
  } else {
    nominal_sir_ = from_db(settings.ebn0_db) / ebn0_per_sir_;
  }
}

// Adds into soft_, so the caller must have sized it to the coded bits and zeroed it. Both results
// are linear means over the slots; next_tti() converts them to dB.
void WcdmaLink::transmit(const Bits& channel_bits, double* mean_sir, double* mean_power) {
  const std::size_t per_symbol = settings_.qpsk ? 2 : 1;
  const std::size_t symbols = bits_per_frame_ / per_symbol;
  const std::size_t frames = channel_bits.size() / bits_per_frame_;
  double sir_sum = 0.0, power_sum = 0.0;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    fading_.next_frame(symbols, &gains_);
    for (std::size_t slot = 0; slot < 15; ++slot) {
      // Integer bounds share out symbols that 15 does not divide, without gap or overlap: 20
      // symbols give slots 0-1, 1-2, 2-4 and so on, the last ending at 20.
      const std::size_t begin = slot * symbols / 15, end = (slot + 1) * symbols / 15;
      // Read once per slot, so the command that end_slot() produces cannot act before the
      // following slot.
      const double power = inner_ ? from_db(inner_->power_db()) : 1.0;
      double gain_sum = 0.0;
      for (std::size_t s = begin; s < end; ++s) {
        const double g = nominal_sir_ * power * gains_[s];
        const double spread = std::sqrt(8.0 * g);
        gain_sum += gains_[s];
        for (std::size_t b = 0; b < per_symbol; ++b) {
          const std::size_t i = frame * bits_per_frame_ + s * per_symbol + b;
          const double x = channel_bits[i] ? -1.0 : 1.0;
          // Repeated bits reach the same coded position several times, and their independent
          // log-likelihood ratios add up. A punctured bit is never reached and keeps 0, which
          // favours neither value.
          soft_[tx_map_[i]] += static_cast<float>(4.0 * g * x + spread * noise_.next());
        }
      }
      // A slot without symbols (very short formats) sees its nearest symbol's gain.
      const double gain = end > begin ? gain_sum / static_cast<double>(end - begin)
                                      : gains_[std::min(begin, symbols - 1)];
      const double sir = nominal_sir_ * power * gain;
      const double sir_db = to_db(sir);
      sir_sum += sir;
      ++slot_sir_.slots;
      slot_sir_.sum_db += sir_db;
      slot_sir_.sum_squares_db += sir_db * sir_db;
      power_sum += power;
      // The constructor creates inner_ and outer_ together, so testing one covers both. The target
      // holds still through the TTI, because next_tti() updates the outer loop only after
      // decoding.
      if (inner_) inner_->end_slot(sir_db, outer_->target_db());
    }
  }
  *mean_sir = sir_sum / static_cast<double>(15 * frames);
  *mean_power = power_sum / static_cast<double>(15 * frames);
}

void WcdmaLink::decode_block(std::size_t c, const std::vector<Bits>& sent) {
  const Code code = settings_.format.code;
  const std::size_t k_bits = layout_.block_bits;
  const std::size_t length = coded_bits(k_bits, code);
  const std::vector<float> soft(soft_.begin() + static_cast<std::ptrdiff_t>(c * length),
                                soft_.begin() + static_cast<std::ptrdiff_t>((c + 1) * length));
  Bits decoded;
  if (code == Code::kNone) {
    decoded.resize(k_bits);
    // A positive soft value means 0, as in transmit(); an exact zero is also decided as 0.
    for (std::size_t i = 0; i < k_bits; ++i) decoded[i] = soft[i] < 0.0f;
  } else if (convolutional_) {
    decoded = convolutional_->decode(soft);
  } else {
    // Early stop when every transport block of the single code block passes its CRC.
    std::function<bool(const Bits&)> done;
    // With several code blocks a transport block may straddle two of them, so its CRC could not be
    // checked from one block's decisions.
    if (settings_.early_stop && crc_.parity_bits() > 0 && layout_.blocks == 1) {
      done = [&](const Bits& hard) {
        for (std::size_t m = 0; m < sent.size(); ++m) {
          // Only the number of blocks in sent is used, never their bits, so the stop relies on
          // what a receiver would know.
          if (!crc_.check(hard.data() + layout_.filler_bits + m * with_crc_, with_crc_))
            return false;
        }
        return true;
      };
    }
    TurboDecoderSettings turbo;
    turbo.iterations = settings_.turbo_iterations;
    turbo.log_map = settings_.log_map;
    turbo_.decode(soft, turbo, &decoded, done);
  }
  // The copy length comes from decoded, so a decoder must return exactly k_bits bits or it would
  // run into the next block's place.
  std::copy(decoded.begin(), decoded.end(),
            decoded_.begin() + static_cast<std::ptrdiff_t>(c * k_bits));
}

// Builds and codes the blocks, sends them, decodes every code block, and only then judges the
// transport blocks, since one may span several code blocks.
void WcdmaLink::next_tti(Bits* errors, std::vector<BlockResult>* results) {
  const TransportFormat& f = settings_.format;
  const std::size_t block_bits = static_cast<std::size_t>(f.block_bits);
  // Transport blocks, their CRCs, concatenated after the filler bits.
  std::vector<Bits> sent(static_cast<std::size_t>(f.blocks_per_tti));
  Bits concatenated(layout_.filler_bits, 0);
  for (Bits& block : sent) {
    block.resize(block_bits);
    // One random word serves 64 bits, lowest bit first. A 244-bit block draws four words and uses
    // 52 bits of the last; the next block starts on a fresh word.
    for (std::size_t i = 0; i < block_bits; i += 64) {
      std::uint64_t word = data_random_.next_u64();
      for (std::size_t j = i; j < std::min(i + 64, block_bits); ++j, word >>= 1) {
        block[j] = static_cast<std::uint8_t>(word & 1u);
      }
    }
    // The CRC goes on a copy, so sent keeps the bare data bits for the error comparison below.
    Bits protected_block = block;
    crc_.append(&protected_block);
    concatenated.insert(concatenated.end(), protected_block.begin(), protected_block.end());
  }
  // Code blocks, coded and concatenated, then rate matched and interleaved.
  const std::size_t k_bits = layout_.block_bits;
  Bits coded;
  for (std::size_t c = 0; c < layout_.blocks; ++c) {
    const Bits block(concatenated.begin() + static_cast<std::ptrdiff_t>(c * k_bits),
                     concatenated.begin() + static_cast<std::ptrdiff_t>((c + 1) * k_bits));
    const Bits out = f.code == Code::kTurbo ? TurboCode::encode(block)
                     : convolutional_      ? convolutional_->encode(block)
                                           : block;
    coded.insert(coded.end(), out.begin(), out.end());
  }
  Bits channel_bits(tx_map_.size());
  for (std::size_t i = 0; i < tx_map_.size(); ++i) channel_bits[i] = coded[tx_map_[i]];
  soft_.assign(coded.size(), 0.0f);
  // Taken before end_block() can move the target, so the results report the value that was in
  // force during this TTI.
  const double target_db = outer_ ? outer_->target_db() : to_db(nominal_sir_);
  double mean_sir = 0.0, mean_power = 0.0;
  transmit(channel_bits, &mean_sir, &mean_power);
  decoded_.assign(layout_.blocks * k_bits, 0);
  for (std::size_t c = 0; c < layout_.blocks; ++c) decode_block(c, sent);
  for (std::size_t m = 0; m < sent.size(); ++m) {
    const std::uint8_t* received = decoded_.data() + layout_.filler_bits + m * with_crc_;
    BlockResult result;
    result.tti = tti_;
    result.block = static_cast<int>(m);
    // Judged from the received bits alone, so a block can pass here and still show bit errors if
    // the CRC misses them.
    result.crc_passed = crc_.check(received, with_crc_);
    for (std::size_t i = 0; i < block_bits; ++i) {
      const std::uint8_t error = received[i] ^ sent[m][i];
      errors->push_back(error);
      result.bit_errors += error;
    }
    result.ebn0_db = to_db(mean_sir * ebn0_per_sir_);
    result.sir_target_db = target_db;
    result.tx_power_db = to_db(mean_power);
    // The outer loop steps once per transport block, so a TTI with several blocks moves the target
    // several times before the next transmission.
    if (outer_) outer_->end_block(result.crc_passed);
    results->push_back(result);
  }
  ++tti_;
}

}  // namespace quillon::channel
