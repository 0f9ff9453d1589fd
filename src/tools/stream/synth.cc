// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/synth.h"

#include <cmath>
#include <memory>

#include "tools/common/random.h"
#include "tools/rtp/rtp_header.h"
#include "tools/stream/frame_headers.h"

namespace quillon::stream {

namespace {

// Generates an RTP stream record by record and hands each one to the caller's sink. The profile
// loops decide the number, size and time of the packets, while PacketMaker holds the running
// header and fills in the bytes. Both draw from one Random, so the order of the draws is part of
// the output: adding, dropping or moving one changes the file a seed gives. The loops do not check
// their input, so check_synth_options must have passed first.
constexpr double kMaxSeconds = 2000000.0;  // keeps every time in ms in 32 bits
constexpr double kMaxKbps = 1000000.0;
constexpr auto kMaxPacketBytes = static_cast<std::int32_t>(kMaxUdpPayloadBytes);
constexpr double kSizeJitter = 0.2;

double kbps_of(const SynthOptions& o) {
  return o.kbps.value_or(o.profile == SynthProfile::kVideo ? 64.0 : 12.2);
}
std::uint32_t clock_of(const SynthOptions& o) {
  return o.clock_rate_hz.value_or(o.profile == SynthProfile::kVideo ? 90000 : 8000);
}

// Counts whole intervals in `seconds`, forgiving the rounding of a decimal.
std::uint64_t count_in(double seconds, double per_second) {
  // For example, 0.29 s at 100 per second multiplies to just under 29 in binary and would lose its
  // last interval without the small addition. A real fraction is still dropped.
  return static_cast<std::uint64_t>(std::floor(seconds * per_second + 1e-6));
}

// Carries the header state from packet to packet, so make must be called once per packet in stream
// order. It holds a reference to the generator, which must outlive it.
class PacketMaker {
 public:
  PacketMaker(const SynthOptions& options, tools::Random& random) : random_(random) {
    // Drawn in a fixed order whatever the options, so --ssrc changes nothing else.
    const auto drawn_ssrc = static_cast<std::uint32_t>(random_.next_u64());
    header_.sequence = static_cast<std::uint16_t>(random_.next_below(65536));
    first_rtp_timestamp_ = static_cast<std::uint32_t>(random_.next_u64());
    header_.ssrc = options.ssrc.value_or(drawn_ssrc);
    header_.payload_type =
        options.payload_type.value_or(options.profile == SynthProfile::kVideo ? 96 : 97);
    header_.version = 2;
  }

  // Builds the next packet: RTP header then `payload_bytes` random bytes.
  RtpRecord make(std::int32_t time_ms, std::uint64_t media_ticks, bool marker,
                  std::int32_t payload_bytes) {
    RtpRecord slot;
    slot.size = static_cast<std::int32_t>(rtp::kRtpHeaderBytes) + payload_bytes;
    slot.timestamp_ms = time_ms;
    slot.data = std::make_unique<unsigned char[]>(static_cast<std::size_t>(slot.size));
    header_.marker = marker;
    // The sum is cut to 32 bits, so a stream that starts near the top wraps to 0 as RTP timestamps
    // do.
    header_.rtp_timestamp =
        static_cast<std::uint32_t>(first_rtp_timestamp_ + media_ticks);
    rtp::write_rtp_header(header_, slot.data.get());
    unsigned char* payload = slot.data.get() + rtp::kRtpHeaderBytes;
    std::uint64_t bits = 0;
    for (std::int32_t i = 0; i < payload_bytes; ++i) {
      // One draw serves eight bytes, lowest first, and each packet starts with a new draw: 13
      // bytes take two draws and drop the last three bytes. Shifting, rather than copying memory,
      // keeps the bytes independent of the machine's byte order.
      if (i % 8 == 0) bits = random_.next_u64();
      payload[i] = static_cast<unsigned char>(bits >> (8 * (i % 8)));
    }
    ++header_.sequence;  // wraps modulo 2^16 like RTP's
    return slot;
  }

 private:
  tools::Random& random_;
  rtp::RtpHeader header_;
  std::uint32_t first_rtp_timestamp_ = 0;
};

bool synthesize_video(const SynthOptions& o, tools::Random& random, PacketMaker& maker,
                      const std::function<bool(const RtpRecord&, std::string*)>& sink,
                      std::string* error) {
  // The mean size of a frame. At the defaults this is 64000 / 8 / 25 = 320 bytes, so a group of 12
  // has 3840 to share: 256 for each other frame and 1024 for the I-frame.
  const double frame_bytes = kbps_of(o) * 1000.0 / 8.0 / o.fps;
  // One I-frame and gop-1 others per group share the group's budget.
  const double other_bytes = frame_bytes * o.gop / (o.iframe_ratio + o.gop - 1.0);
  const double intra_bytes = other_bytes * o.iframe_ratio;
  const std::uint64_t frames = count_in(o.seconds, o.fps);
  const std::uint64_t clock = clock_of(o);
  const std::int64_t mtu = o.mtu_bytes;
  const std::int64_t header = static_cast<std::int64_t>(rtp::kRtpHeaderBytes);
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    const double mean = frame % o.gop == 0 ? intra_bytes : other_bytes;
    const double factor = 1.0 + kSizeJitter * (2.0 * random.next_double() - 1.0);
    const auto target = static_cast<std::int64_t>(std::llround(mean * factor));
    std::int64_t packets = (target + mtu - 1) / mtu;
    if (packets < 1) packets = 1;
    // The target includes the headers. With 1100 bytes and an MTU of 500 there are 3 packets,
    // leaving 1064 payload bytes, split 355, 355 and 354.
    std::int64_t payload = target - header * packets;
    if (payload < packets) payload = packets;  // at least one byte per packet
    // Computed from the frame number, multiplying first, so rounding never adds up: at 30 fps the
    // times are 0, 33, 66, 100.
    const auto time_ms = static_cast<std::int32_t>(frame * 1000 / o.fps);
    const std::uint64_t ticks = frame * clock / o.fps;
    for (std::int64_t p = 0; p < packets; ++p) {
      const std::int64_t bytes = payload / packets + (p < payload % packets ? 1 : 0);
      const RtpRecord slot = maker.make(time_ms, ticks, p == packets - 1,
                                         static_cast<std::int32_t>(bytes));
      if (!sink(slot, error)) return false;
    }
  }
  return true;
}

bool synthesize_audio(const SynthOptions& o, PacketMaker& maker,
                      const std::function<bool(const RtpRecord&, std::string*)>& sink,
                      std::string* error) {
  // The small subtraction stops a product that rounding left just above a whole number from
  // costing an extra byte.
  const auto payload = static_cast<std::int32_t>(std::ceil(kbps_of(o) * o.ptime_ms / 8.0 - 1e-9));
  const std::uint64_t packets = count_in(o.seconds, 1000.0 / o.ptime_ms);
  const std::uint64_t clock = clock_of(o);
  for (std::uint64_t i = 0; i < packets; ++i) {
    const auto time_ms = static_cast<std::int32_t>(i * o.ptime_ms);
    const RtpRecord slot = maker.make(time_ms, i * o.ptime_ms * clock / 1000, i == 0,
                                       payload < 1 ? 1 : payload);
    if (!sink(slot, error)) return false;
  }
  return true;
}

}  // namespace

std::string check_synth_options(const SynthOptions& o) {
  // Written as a negated range so that NaN, which fails every comparison, is rejected too. The
  // checks on kbps and iframe_ratio do the same.
  if (!(o.seconds > 0 && o.seconds <= kMaxSeconds)) {
    return "--seconds must be above 0 and at most 2000000";
  }
  if (!(kbps_of(o) > 0 && kbps_of(o) <= kMaxKbps)) {
    return "--kbps must be above 0 and at most 1000000";
  }
  if (clock_of(o) == 0) return "--clock-rate must be at least 1 Hz";
  if (o.payload_type && *o.payload_type > 127) return "--payload-type must be 0 to 127";
  // Only the chosen profile's options are checked; an audio stream passes with fps at 0, which its
  // loop never reads.
  if (o.profile == SynthProfile::kVideo) {
    if (o.fps < 1 || o.fps > 1000) return "--fps must be 1 to 1000";
    if (o.gop < 1) return "--gop must be at least 1";
    if (!(o.iframe_ratio >= 1.0 && o.iframe_ratio <= 1000.0)) {
      return "--iframe-ratio must be 1 to 1000";
    }
    if (o.mtu_bytes <= static_cast<std::int32_t>(rtp::kRtpHeaderBytes) ||
        o.mtu_bytes > kMaxPacketBytes) {
      return "--mtu must be 13 to 65507 bytes";
    }
  } else {
    if (o.ptime_ms < 1 || o.ptime_ms > 1000) return "--ptime must be 1 to 1000 ms";
    // The 12 is the RTP header. At 20 ms the limit is 26198 kbit/s, which gives 65495 payload
    // bytes.
    if (kbps_of(o) * o.ptime_ms / 8.0 > kMaxPacketBytes - 12.0) {
      return "--kbps and --ptime give packets above 65507 bytes";
    }
  }
  return "";
}

bool synthesize(const SynthOptions& options,
                const std::function<bool(const RtpRecord&, std::string*)>& sink,
                std::string* error) {
  tools::Random random(options.seed);
  // Constructing the maker takes the first three draws, ahead of any frame size or payload.
  PacketMaker maker(options, random);
  if (options.profile == SynthProfile::kVideo) {
    return synthesize_video(options, random, maker, sink, error);
  }
  return synthesize_audio(options, maker, sink, error);
}

}  // namespace quillon::stream
