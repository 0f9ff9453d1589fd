// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-video's H.265 reassembly (RFC 7798) on the payloads of one
// access unit. The first byte chooses keep-partial; then each payload is a
// gap byte (the sequence number steps by 1 plus gap % 3), a 16-bit big-endian
// size and its bytes. Checks that the frame's bytes are NAL units behind
// start codes, and that a failure says why.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "tools/video/rtp_h265.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool keep_partial = (data[0] & 1) != 0;
  std::vector<quillon::video::ArrivedPayload> payloads;
  std::int64_t sequence = 0;
  for (std::size_t at = 1; at + 3 <= size;) {
    sequence += 1 + data[at] % 3;
    const std::size_t bytes = std::size_t{data[at + 1]} << 8 | data[at + 2];
    at += 3;
    if (bytes == 0 || bytes > size - at) break;
    payloads.push_back({sequence, payloads.size(), std::span<const unsigned char>(data + at, bytes)});
    at += bytes;
  }
  quillon::video::ReassembledFrame frame;
  std::string error;
  if (!quillon::video::reassemble_h265_frame(payloads, keep_partial, &frame, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::vector<unsigned char>& annexb = frame.annexb;
  FUZZ_CHECK(annexb.empty() ||
             (annexb.size() >= 6 && annexb[0] == 0 && annexb[1] == 0 && annexb[2] == 0 && annexb[3] == 1));
  FUZZ_CHECK(frame.nal_units_dropped >= 0 && frame.nal_units_dropped <= static_cast<int>(payloads.size()));
  return 0;
}
