// SPDX-License-Identifier: GPL-3.0-or-later
// Reproducible inputs for the benchmark: a bursty bit-error pattern and a
// video-like RTP stream, both drawn from the seeded generator of the tools so
// that a seed gives the same bytes on every machine.
#ifndef QUILLON_BENCH_BENCH_INPUTS_H_
#define QUILLON_BENCH_BENCH_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon::bench {

// A two-state (good/bad) burst channel drawn bit by bit. Probabilities are
// fractions of 2^32, so that no floating point enters the drawing.
struct BurstChannel {
  std::uint32_t good_to_bad = 43'000;       // per bit: mean good run about 100,000 bits
  std::uint32_t bad_to_good = 1'430'000;    // per bit: mean bad burst about 3,000 bits
  std::uint32_t error_in_good = 43'000;     // bit error rate 1e-5 outside bursts
  std::uint32_t error_in_bad = 86'000'000;  // bit error rate 2e-2 inside bursts
};

// `length_bytes` pattern bytes; every set bit marks a corrupted channel bit.
std::vector<unsigned char> make_error_pattern(std::uint64_t seed, std::size_t length_bytes,
                                              const BurstChannel& channel = {});

// The records of an RTP stream file for a 25 frame/s video of about 100
// kbit/s: every 12th frame a large intra frame, the others small, each frame
// cut into packets of at most 700 payload bytes that share the frame's
// timestamp. Returns the file's bytes.
std::string make_rtp_stream(std::uint64_t seed, std::size_t packet_count);

// `packet_count` records of `packet_bytes` bytes each, record i stamped
// i * span_ms / packet_count: all within the first span_ms milliseconds.
std::string make_paced_rtp_stream(std::uint64_t seed, std::size_t packet_count,
                                  std::int32_t packet_bytes, std::int64_t span_ms);

// `windows` windows of `window_bytes` bytes, each hit (one set bit at a drawn
// place) with probability hit_percent / 100, the others all zero.
std::vector<unsigned char> make_window_pattern(std::uint64_t seed, std::size_t windows,
                                               std::size_t window_bytes, unsigned hit_percent);

// Writes `bytes` to a new or emptied file; false when that fails.
bool write_file(const std::string& path, const void* bytes, std::size_t length);
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace quillon::bench

#endif  // QUILLON_BENCH_BENCH_INPUTS_H_
