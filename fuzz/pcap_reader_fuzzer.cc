// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes quillon-stream's capture reader (pcap and pcapng through libpcap, then
// the Ethernet, IP, UDP and RTP decoding) on a whole file. The first byte
// chooses the selection: by port, by SSRC, both or neither.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_files.h"
#include "tools/rtp/stream_io.h"
#include "tools/stream/pcap_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  quillon::stream::PcapSelection selection;
  if (data[0] & 1) selection.port = 5004;
  if (data[0] & 2) selection.ssrc = 0x11223344;
  std::FILE* capture = quillon::fuzz::memory_file(data + 1, size - 1, "rb");
  const std::string capture_path = "/proc/self/fd/" + std::to_string(::fileno(capture));

  // The writer is never committed, so its temporary file goes again.
  quillon::rtp::StreamFileWriter writer;
  std::string error;
  if (!writer.open(quillon::fuzz::scratch_directory() + "/imported.rtp", &error)) {
    quillon::fuzz::check_failed("cannot open the stream writer");
  }
  quillon::stream::PcapImportReport report;
  const bool imported =
      quillon::stream::import_pcap(capture_path, selection, writer, &report, &error);
  FUZZ_CHECK(imported || !error.empty());
  FUZZ_CHECK(!imported || report.packets_taken == writer.records_written());
  FUZZ_CHECK(report.packets_taken <= report.udp_datagrams && report.udp_datagrams <= report.frames);
  std::fclose(capture);
  return 0;
}
