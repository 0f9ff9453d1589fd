// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_inputs.h"

#include <cstdio>

#include "quillon/rtp_stream_file.h"
#include "tools/common/random.h"

namespace quillon::bench {

// Builds the benchmark's byte buffers in memory and writes them to disk. Each generator seeds its
// own random source and takes its draws in a fixed order, so adding, dropping or moving a draw
// changes the bytes that follow it. The two stream builders share one record writer and differ in
// how they choose sizes and timestamps. The two pattern builders start from zero bytes and set
// only the bits in error.
std::vector<unsigned char> make_error_pattern(std::uint64_t seed, std::size_t length_bytes,
                                              const BurstChannel& channel) {
  tools::Random random(seed);
  std::vector<unsigned char> pattern(length_bytes, 0);
  bool bad = false;
  for (unsigned char& byte : pattern) {
    for (int bit = 0; bit < 8; ++bit) {
      // One draw per bit: the high half decides the state change, the low half the error.
      const std::uint64_t draw = random.next_u64();
      const auto change = static_cast<std::uint32_t>(draw >> 32);
      const auto error = static_cast<std::uint32_t>(draw);
      // The state changes before the error test, so a bit that starts a burst is already judged at
      // the burst's error rate.
      if (bad ? change < channel.bad_to_good : change < channel.good_to_bad) bad = !bad;
      if (error < (bad ? channel.error_in_bad : channel.error_in_good)) {
        byte = static_cast<unsigned char>(byte | (1u << bit));
      }
    }
  }
  return pattern;
}

namespace {

constexpr std::int32_t kMaxPayloadBytes = 700;
constexpr std::int32_t kFramePeriodMs = 40;
constexpr int kGroupOfPictures = 12;

// Uniform in [mean / 2, 3 * mean / 2].
std::int32_t spread_around(tools::Random& random, std::int32_t mean) {
  return mean / 2 + static_cast<std::int32_t>(random.next_below(static_cast<std::uint64_t>(mean) + 1));
}

// `size` counts the RTP header too, and all of those bytes are random. Each draw fills eight
// bytes, lowest first, and what the last draw has left over is dropped: a size of 12 takes two
// draws and uses half of the second.
void append_record(std::string* bytes, std::int32_t size, std::int32_t timestamp_ms,
                   tools::Random& random) {
  unsigned char header[RECORD_HEADER_BYTES];
  encode_record_header(size, timestamp_ms, header);
  bytes->append(reinterpret_cast<const char*>(header), sizeof header);
  for (std::int32_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random.next_u64();
    for (std::int32_t j = 0; j < 8 && i + j < size; ++j) {
      bytes->push_back(static_cast<char>((word >> (8 * j)) & 0xFF));
    }
  }
}

}  // namespace

std::string make_rtp_stream(std::uint64_t seed, std::size_t packet_count) {
  tools::Random random(seed);
  std::string bytes;
  std::size_t packets = 0;
  for (std::int64_t frame = 0; packets < packet_count; ++frame) {
    const bool intra = frame % kGroupOfPictures == 0;
    // Twelve frames average 2400 + 11 * 350 = 6250 payload bytes in 480 ms, about 104 kbit/s.
    std::int32_t frame_bytes = spread_around(random, intra ? 2400 : 350);
    const auto timestamp_ms = static_cast<std::int32_t>(frame * kFramePeriodMs);
    // A 1500-byte frame becomes packets of 700, 700 and 100 bytes; reaching packet_count may cut
    // the last frame short.
    while (frame_bytes > 0 && packets < packet_count) {
      const std::int32_t payload_bytes = frame_bytes < kMaxPayloadBytes ? frame_bytes : kMaxPayloadBytes;
      append_record(&bytes, RTP_HEADER_SIZE + payload_bytes, timestamp_ms, random);
      frame_bytes -= payload_bytes;
      ++packets;
    }
  }
  return bytes;
}

std::string make_paced_rtp_stream(std::uint64_t seed, std::size_t packet_count,
                                  std::int32_t packet_bytes, std::int64_t span_ms) {
  tools::Random random(seed);
  std::string bytes;
  const auto count = static_cast<std::int64_t>(packet_count);
  for (std::int64_t i = 0; i < count; ++i) {
    // Multiplying before dividing keeps the spread: with 1000 packets over 10 ms, records 0 to 99
    // get 0 and record 999 gets 9.
    append_record(&bytes, packet_bytes, static_cast<std::int32_t>(i * span_ms / count), random);
  }
  return bytes;
}

std::vector<unsigned char> make_window_pattern(std::uint64_t seed, std::size_t windows,
                                               std::size_t window_bytes, unsigned hit_percent) {
  tools::Random random(seed);
  std::vector<unsigned char> pattern(windows * window_bytes, 0);
  for (std::size_t window = 0; window < windows; ++window) {
    if (random.next_below(100) >= hit_percent) continue;
    const std::uint64_t bit = random.next_below(8 * window_bytes);
    // With 150-byte windows, bit 1195 is bit 3 of the window's byte 149.
    pattern[window * window_bytes + bit / 8] = static_cast<unsigned char>(1u << (bit % 8));
  }
  return pattern;
}

bool write_file(const std::string& path, const void* bytes, std::size_t length) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, length, file) == length;
  // Closing comes first so that it also happens after a short write; buffered data may fail only
  // here.
  return std::fclose(file) == 0 && written;
}

bool write_file(const std::string& path, const std::string& bytes) {
  return write_file(path, bytes.data(), bytes.size());
}

}  // namespace quillon::bench
