// SPDX-License-Identifier: GPL-3.0-or-later
// The loss generator's hot path: LossGenerator::apply_errors against a plain
// byte-by-byte walk of the same pattern, in frame bytes per second, for frame
// sizes from 10 to 640 bytes. Both walk an 8 MiB bursty pattern cyclically.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "loss_generator/loss_generator.h"

namespace {

constexpr std::size_t kPatternBytes = std::size_t{8} << 20;

const std::vector<unsigned char>& pattern() {
  static const std::vector<unsigned char> bytes =
      quillon::bench::make_error_pattern(20260102, kPatternBytes);
  return bytes;
}

// The walk every loss generator starts from: one byte, one read, one count of
// set bits and one wrap test at a time.
class PlainByteLoop {
 public:
  explicit PlainByteLoop(const std::vector<unsigned char>& pattern) : pattern_(pattern) {}

  bool apply_errors(std::int32_t frame_bits) {
    std::uint64_t set_bits = 0;
    for (std::int32_t i = 0; i < frame_bits / 8; ++i) {
      set_bits += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(pattern_[position_])));
      if (++position_ == pattern_.size()) position_ = 0;
    }
    bits_in_error_ += set_bits;
    bits_total_ += static_cast<std::uint64_t>(frame_bits);
    ++frames_total_;
    if (set_bits != 0) ++frames_in_error_;
    return set_bits != 0;
  }

  std::uint64_t bits_in_error() const { return bits_in_error_; }
  std::uint64_t frames_in_error() const { return frames_in_error_; }

 private:
  const std::vector<unsigned char>& pattern_;
  std::size_t position_ = 0;
  std::uint64_t bits_in_error_ = 0;
  std::uint64_t bits_total_ = 0;
  std::uint64_t frames_total_ = 0;
  std::uint64_t frames_in_error_ = 0;
};

// A loss generator initialised from a temporary pattern file, starting at byte 0.
class LoadedLossGenerator {
 public:
  LoadedLossGenerator() {
    char path[] = "/tmp/quillon-bench-pattern-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) std::abort();
    const std::vector<unsigned char>& bytes = pattern();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);

    std::FILE* log = std::tmpfile();
    if (log == nullptr) std::abort();
    generator_.init(quillon::LossGeneratorSettings{path, 0}, files_, log, -1);
    std::fclose(log);
    ::unlink(path);
  }

  quillon::LossGenerator& get() { return generator_; }

 private:
  quillon::RunFiles files_;
  quillon::LossGenerator generator_;
};

void BM_ApplyErrors(benchmark::State& state) {
  LoadedLossGenerator loaded;
  const auto frame_bits = static_cast<std::int32_t>(8 * state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(loaded.get().apply_errors(frame_bits));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainByteLoop(benchmark::State& state) {
  PlainByteLoop loop(pattern());
  const auto frame_bits = static_cast<std::int32_t>(8 * state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.apply_errors(frame_bits));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Both walks must agree frame by frame before their speeds mean anything.
bool walks_agree() {
  for (const std::int32_t frame_bytes : {10, 80, 160, 333, 640}) {
    LoadedLossGenerator loaded;
    PlainByteLoop loop(pattern());
    for (int frame = 0; frame < 200'000; ++frame) {
      if (loaded.get().apply_errors(8 * frame_bytes) != loop.apply_errors(8 * frame_bytes)) return false;
    }
    if (loaded.get().bits_in_error() != loop.bits_in_error() ||
        loaded.get().frames_in_error() != loop.frames_in_error()) {
      return false;
    }
  }
  return true;
}

constexpr std::int64_t kFrameBytes[] = {10, 40, 80, 160, 480, 640};

void frame_sizes(benchmark::internal::Benchmark* benchmark) {
  for (const std::int64_t bytes : kFrameBytes) benchmark->Arg(bytes);
}

BENCHMARK(BM_ApplyErrors)->Apply(frame_sizes);
BENCHMARK(BM_PlainByteLoop)->Apply(frame_sizes);

}  // namespace

int main(int argc, char** argv) {
  if (!walks_agree()) {
    std::fputs("quillon_hot_path_bench: apply_errors and the plain byte loop disagree\n", stderr);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
