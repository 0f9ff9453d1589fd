// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-pattern info: what a pattern holds, as text or JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/cli_app.h"
#include "tools/pattern/info_report.h"
#include "tools/pattern/pattern_analysis.h"
#include "tools/pattern/pattern_commands.h"
#include "tools/pattern/pattern_file.h"

namespace quillon::pattern {

namespace {

// Adds the info subcommand, which describes the errors in a pattern file. run_info reads the whole
// file into memory and passes the same bytes to up to three summaries: the bursts in each case,
// frames with --frame-bits and blocks with --block-bits. The two optional summaries stay empty
// unless asked for, and info_text or info_json turns the set into one report. Limits that don't
// depend on the file are checked before it is read.
constexpr std::int64_t kDefaultGapBits = 8;

struct InfoArgs {
  std::string file;
  std::int64_t frame_bits = 0;
  std::int64_t start_byte = 0;
  std::int64_t gap_bits = kDefaultGapBits;
  std::string bit_order = "msb-first";
  bool json = false;
  std::int64_t block_bits = 0;
  // Kept so that run_info can tell an option left out from one given as 0, which is an error.
  CLI::Option* frame_option = nullptr;
  CLI::Option* block_option = nullptr;
};

int run_info(const InfoArgs& args) {
  if (args.gap_bits < 1) return tools::fail("--gap must be at least 1 bit");
  const bool frames_wanted = tools::given(args.frame_option);
  // Tested only when the option was given, since the default of 0 would fail. The rule also makes
  // the division by 8 below exact.
  if (frames_wanted && (args.frame_bits < 8 || args.frame_bits % 8 != 0)) {
    return tools::fail(
        "--frame-bits must be a positive multiple of 8 (frames consume whole pattern "
        "bytes), not " +
        std::to_string(args.frame_bits));
  }
  // Upholds the precondition of summarize_blocks, which divides by the block size.
  if (tools::given(args.block_option) && args.block_bits < 1) {
    return tools::fail("--block-bits must be at least 1, not " + std::to_string(args.block_bits));
  }
  std::vector<unsigned char> bytes;
  std::string error;
  if (!read_pattern_file(args.file, &bytes, &error)) return tools::fail(error);
  // This check has to wait for the file, because its length is the limit: a pattern of 100 bytes
  // takes starts from 0 to 99.
  if (args.start_byte < 0 || static_cast<std::uint64_t>(args.start_byte) >= bytes.size()) {
    return tools::fail("--start " + std::to_string(args.start_byte) +
                       " is outside the pattern (0 to " + std::to_string(bytes.size() - 1) + ")");
  }
  const PatternSummary summary = summarize_pattern(
      bytes.data(), bytes.size(), static_cast<std::uint64_t>(args.gap_bits),
      parse_bit_order(args.bit_order));
  std::optional<FrameSummary> frames;
  if (frames_wanted) {
    // Frames are counted in bytes, so no bit order is passed. With --frame-bits 320 a frame is 40
    // bytes, and a 100-byte pattern is covered by 100 / gcd(100, 40) = 5 frames.
    frames = summarize_frames(bytes.data(), bytes.size(),
                              static_cast<std::uint64_t>(args.frame_bits / 8),
                              static_cast<std::uint64_t>(args.start_byte));
  }
  std::optional<BlockSummary> blocks;
  if (tools::given(args.block_option)) {
    // Blocks, unlike frames, may end inside a byte, so the bit order decides which bits belong to
    // which block. They start at the first bit whatever --start says.
    blocks = summarize_blocks(bytes.data(), bytes.size(), static_cast<std::uint64_t>(args.block_bits),
                              parse_bit_order(args.bit_order));
  }
  return print_report(args.json ? info_json(args.file, summary, frames, blocks)
                                : info_text(args.file, summary, frames, blocks));
}

}  // namespace

tools::Command add_info_command(CLI::App& app) {
  // The callback shares ownership of this object, which the parser fills through references after
  // this function has returned.
  auto inf = std::make_shared<InfoArgs>();
  CLI::App* info = app.add_subcommand("info", "Describe the errors in a pattern file");
  info->footer(
      "Bursts run from an erroneous bit to an erroneous bit; fewer than --gap correct bits\n"
      "in a row keep a burst going. The pattern is taken as cyclic, as the simulator reads\n"
      "it. With --frame-bits, frames of that size are laid back to back from byte --start\n"
      "over one full period (pattern bytes / gcd(pattern bytes, frame bytes) frames) under\n"
      "the simulator's hit rule, and the report gives their frame error rate and the share\n"
      "of start bytes from which some frame passes (without it, a fully-persistent ARQ\n"
      "run never finishes). With --block-bits, blocks of that size from the first bit\n"
      "(the transport blocks of a generate --model wcdma pattern) give the block error\n"
      "rate beside the bit error rate.");
  add_pattern_file_argument(info, &inf->file);
  inf->frame_option = info->add_option("--frame-bits", inf->frame_bits, "Frame size in bits, a multiple of 8");
  // --start has a meaning only for frames, so the parser refuses it without --frame-bits.
  info->add_option("--start", inf->start_byte, "Start byte of the frames (default 0)")->needs(inf->frame_option);
  inf->block_option = info->add_option("--block-bits", inf->block_bits,
                                       "Block size in bits: report the block error rate");
  info->add_option("--gap", inf->gap_bits, "Correct bits in a row that end a burst (default 8)");
  add_bit_order_option(info, &inf->bit_order);
  info->add_flag("--json", inf->json, "Print one JSON object");
  return {info, [inf] { return run_info(*inf); }};
}

}  // namespace quillon::pattern
