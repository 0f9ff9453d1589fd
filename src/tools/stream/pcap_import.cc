// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/pcap_import.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

#include "tools/common/integer_math.h"
#include "tools/rtp/rtp_header.h"
#include "tools/stream/packet_dissector.h"

namespace quillon::stream {

namespace {

// As the deleter of the unique_ptr it closes the capture on every return path of the import,
// including the early failures.
struct PcapCloser {
  void operator()(pcap_t* handle) const { pcap_close(handle); }
};

// Raw IP types share one value because no link header precedes the IP header. An unlisted type
// gives nullopt, which open_capture turns into an error before a frame is read.
std::optional<LinkLayer> link_layer_of(int datalink) {
  switch (datalink) {
    case DLT_EN10MB:
      return LinkLayer::kEthernet;
    case DLT_LINUX_SLL:
      return LinkLayer::kLinuxCooked;
    case DLT_LINUX_SLL2:
      return LinkLayer::kLinuxCooked2;
    case DLT_NULL:
    case DLT_LOOP:
      return LinkLayer::kLoopback;
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
      return LinkLayer::kRawIp;
    default:
      return std::nullopt;
  }
}

// The map is ordered, so the streams appear by ascending SSRC, not by packet count or first
// appearance.
std::string list_ssrcs(const std::map<std::uint32_t, std::uint64_t>& ssrcs) {
  std::string text;
  std::size_t listed = 0;
  for (const auto& [ssrc, packets] : ssrcs) {
    // The post-increment makes the ninth entry the one that stops the list: exactly eight streams
    // are shown without an ellipsis.
    if (listed++ == 8) {
      text += ", ...";
      break;
    }
    // The longest item is 43 characters: separator 2, SSRC 10, a 20-digit count and 11 of fixed
    // text.
    char item[64];
    std::snprintf(item, sizeof item, "%s0x%08" PRIx32 " (%" PRIu64 " packets)",
                  text.empty() ? "" : ", ", ssrc, packets);
    text += item;
  }
  return text;
}

// Opens the capture ("-": standard input) and tells its link layer; null with
// *error set when it cannot be read or its link type is not one understood.
std::unique_ptr<pcap_t, PcapCloser> open_capture(const std::string& capture_path,
                                                 std::optional<LinkLayer>* link, std::string* error) {
  char pcap_error[PCAP_ERRBUF_SIZE] = "";
  // Asking for microseconds makes libpcap scale nanosecond captures too, so import_pcap can add
  // tv_usec without knowing the file's own resolution.
  std::unique_ptr<pcap_t, PcapCloser> capture(pcap_open_offline_with_tstamp_precision(
      capture_path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, pcap_error));
  if (!capture) {
    *error = capture_path + ": not a capture file that can be read: " + pcap_error;
    return nullptr;
  }
  const int datalink = pcap_datalink(capture.get());
  *link = link_layer_of(datalink);
  if (!*link) {
    // libpcap returns null for a link type it has no name for, and adding a null pointer to a
    // string is undefined.
    const char* name = pcap_datalink_val_to_name(datalink);
    *error = capture_path + ": link type " + std::to_string(datalink) + " (" +
             (name != nullptr ? name : "unknown") +
             ") is not supported; Ethernet, Linux cooked, loopback and raw IP are";
    return nullptr;
  }
  return capture;
}

// At least one packet taken, all of one RTP stream unless --ssrc chose it.
bool check_selection(const std::string& capture_path, const PcapSelection& selection,
                     const PcapImportReport& report, std::string* error) {
  if (report.packets_taken == 0) {
    std::string where = selection.port ? " on port " + std::to_string(*selection.port) : "";
    if (selection.ssrc) {
      char ssrc[32];
      std::snprintf(ssrc, sizeof ssrc, " with SSRC 0x%08" PRIx32, *selection.ssrc);
      where += ssrc;
    }
    *error = capture_path + ": no RTP packets" + where + " (" +
             std::to_string(report.frames) + " frames, " +
             std::to_string(report.udp_datagrams) + " UDP datagrams)";
    return false;
  }
  // With an SSRC chosen, several entries are normal here, because import_pcap counts a stream
  // before it applies that filter.
  if (!selection.ssrc && report.ssrcs.size() > 1) {
    *error = capture_path + ": the packets selected belong to " +
             std::to_string(report.ssrcs.size()) +
             " RTP streams; choose one with --ssrc (or --port): " +
             list_ssrcs(report.ssrcs);
    return false;
  }
  return true;
}

}  // namespace

// Records go to the writer as frames are read, while the check for a single stream runs after the
// last frame. The writer may therefore already hold records when this returns false. The counters
// in `report` are added to, not reset, and the final check relies on them, so pass a fresh report
// for each capture.
bool import_pcap(const std::string& capture_path, const PcapSelection& selection,
                 rtp::StreamFileWriter& writer, PcapImportReport* report, std::string* error) {
  std::optional<LinkLayer> link;
  std::unique_ptr<pcap_t, PcapCloser> capture = open_capture(capture_path, &link, error);
  if (!capture) return false;

  // Set by the first packet that passes every filter, so skipped frames do not shift the time
  // origin.
  std::optional<std::int64_t> first_us;
  for (;;) {
    pcap_pkthdr* frame_header = nullptr;
    const unsigned char* frame = nullptr;
    // The header and frame belong to libpcap and stay valid only until the next read.
    const int status = pcap_next_ex(capture.get(), &frame_header, &frame);
    if (status == PCAP_ERROR_BREAK) break;  // end of the file
    if (status != 1) {
      *error = capture_path + ": " + pcap_geterr(capture.get());
      return false;
    }
    ++report->frames;
    UdpDatagram datagram;
    // caplen is the number of bytes actually stored; the length on the wire may be larger and
    // would lead past the buffer. Each `continue` in this switch moves on to the next frame.
    switch (dissect_frame(*link, frame, frame_header->caplen, &datagram)) {
      case DissectStatus::kUdp:
        break;
      case DissectStatus::kTruncated:
      case DissectStatus::kLaterFragment:
        ++report->incomplete_frames;
        continue;
      default:
        continue;
    }
    ++report->udp_datagrams;
    // Either port may match, so both directions of a conversation pass.
    if (selection.port && datagram.source_port != *selection.port &&
        datagram.destination_port != *selection.port) {
      continue;
    }
    rtp::RtpHeader header;
    // RTCP carries the same version bits as RTP, so parsing the header alone would let it through.
    if (!rtp::parse_rtp_header(datagram.payload, datagram.payload_bytes, &header) ||
        rtp::looks_like_rtcp(datagram.payload, datagram.payload_bytes)) {
      continue;
    }
    // Counted before the SSRC filter, so the report also lists the streams not chosen.
    ++report->ssrcs[header.ssrc];
    if (selection.ssrc && header.ssrc != *selection.ssrc) continue;
    if (datagram.payload_bytes > static_cast<std::size_t>(INT32_MAX)) continue;

    // The cast comes before the multiplication so that it is done in 64 bits even where tv_sec is
    // narrower.
    const std::int64_t time_us =
        static_cast<std::int64_t>(frame_header->ts.tv_sec) * 1000000 +
        frame_header->ts.tv_usec;
    if (!first_us) first_us = time_us;
    // Frames may be stored out of time order, so the difference can be negative. Rounding down
    // puts 1 us before the first packet at -1 ms, where plain division would give 0.
    const std::int64_t time_ms = tools::floor_divide(time_us - *first_us, 1000);
    if (time_ms > INT32_MAX || time_ms < INT32_MIN) {
      *error = capture_path + ": frame " + std::to_string(report->frames) +
               " lies beyond the 32-bit ms timestamp range from the first packet";
      return false;
    }
    RtpRecord slot;
    slot.size = static_cast<std::int32_t>(datagram.payload_bytes);
    slot.timestamp_ms = static_cast<std::int32_t>(time_ms);
    slot.data = std::make_unique<unsigned char[]>(datagram.payload_bytes);
    // The record needs its own copy, as the payload points into the frame buffer that the next
    // read may reuse.
    std::copy(datagram.payload, datagram.payload + datagram.payload_bytes, slot.data.get());
    if (!writer.write(slot, error)) return false;
    ++report->packets_taken;
  }

  return check_selection(capture_path, selection, *report, error);
}

}  // namespace quillon::stream
