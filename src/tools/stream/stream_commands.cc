// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stream/stream_commands.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/common/cli.h"
#include "tools/common/input_file.h"
#include "tools/common/same_file.h"
#include "tools/rtp/compare.h"
#include "tools/rtp/rtp_header.h"
#include "tools/rtp/stream_io.h"
#include "tools/stream/dump.h"
#include "tools/stream/pcap_import.h"
#include "tools/stream/retime.h"
#include "tools/stream/stream_summary.h"

namespace quillon::stream {

namespace {

// Calls `each` with every record of `path`; returns an exit status.
template <typename Each>
int for_each_record(const std::string& path, Each each) {
  rtp::StreamReader reader;
  std::string error;
  if (!reader.open(path, &error)) return tools::fail(error);
  // One record object is refilled on each pass, so `each` must copy whatever it wants to keep
  // after returning.
  RtpRecord record;
  for (;;) {
    // Taken before the read, so it is the index of the record about to be read, starting at 0.
    const std::uint64_t index = reader.record_index();
    const rtp::StreamReader::Result result = reader.next(record, &error);
    if (result == rtp::StreamReader::Result::kError) return tools::fail(error);
    if (result == rtp::StreamReader::Result::kEnd) return 0;
    // A callback that returns false ends the loop and must have set the error, which is printed
    // here.
    if (!each(index, record, &error)) return tools::fail(error);
  }
}

// Status 1 with the error line when `output` is one of `inputs`, else 0.
int refuse_output_as_input(const std::string& output, const std::vector<std::string>& inputs) {
  std::string error;
  // An empty name means that no output was asked for, as when compare runs without a CSV file, so
  // there is nothing to check.
  if (output.empty() || tools::check_output_is_no_input(output, inputs, &error))
    return tools::kExitSuccess;
  return tools::fail(error);
}

// Writes every record of `input_path`, with its index, through `writer` (a
// capture or rtpdump writer: open, write, commit) to `output_path`.
template <typename Writer>
int write_each_record(const std::string& input_path, const std::string& output_path, Writer& writer) {
  // This check has to come before open(), so that a command never starts writing over the file it
  // is about to read.
  if (const int status = refuse_output_as_input(output_path, {input_path})) return status;
  std::string error;
  if (!writer.open(output_path, &error)) return tools::fail(error);
  // Records go from reader to writer one at a time. The callback gets the index first, while the
  // writer takes it second.
  const int status = for_each_record(
      input_path, [&](std::uint64_t index, RtpRecord& record, std::string* each_error) {
        return writer.write(record, index, each_error);
      });
  // for_each_record() has already printed the error, so the status is only passed on. Returning
  // before commit() leaves the output unfinished.
  if (status != 0) return status;
  if (!writer.commit(&error)) return tools::fail(error);
  return tools::kExitSuccess;
}

// Opens a stream writer on `output_path`, lets `fill` write the records
// (fill(writer, &error) returns false with the error set) and commits the
// file; returns an exit status.
template <typename Fill>
int write_stream(const std::string& output_path, Fill fill) {
  rtp::StreamFileWriter writer;
  std::string error;
  // The order matters: each step runs only if the one before it succeeded, so a failed fill is
  // never committed and `error` holds the message of the first failure.
  if (!writer.open(output_path, &error) || !fill(writer, &error) || !writer.commit(&error)) {
    return tools::fail(error);
  }
  return tools::kExitSuccess;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
  in_addr address;
  // inet_pton() returns 1 only for a well-formed address. Text it cannot parse gives 0 and so
  // nullopt.
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

int info_command(const std::string& path, bool json) {
  StreamSummary summary;
  const int status = for_each_record(path, [&](std::uint64_t, RtpRecord& record, std::string*) {
    summary.add(record);
    return true;
  });
  // The report is printed only after the whole file has been read, so a broken file gives an error
  // and no partial summary.
  if (status != 0) return status;
  if (json) {
    std::fputs(tools::json_line(summary.to_json()).c_str(), stdout);
  } else {
    summary.write_text(stdout);
  }
  return tools::finish_stdout();
}

// Lines are printed as the records are read, so a file that breaks off midway still leaves the
// heading and the earlier lines on standard output, followed by a failing status.
int dump_command(const std::string& path, bool csv) {
  const DumpFormat format = csv ? DumpFormat::kCsv : DumpFormat::kText;
  write_dump_heading(stdout, format);
  const int status =
      for_each_record(path, [&](std::uint64_t index, RtpRecord& record, std::string*) {
        write_dump_line(stdout, format, index, record);
        return true;
      });
  if (status != 0) return status;
  return tools::finish_stdout();
}

int compare_command(const std::string& input_path, const std::string& output_path,
                    const std::string& csv_path, bool list_packets, bool json) {
  // Here output_path names a stream that is read, not written. The CSV file is the only file this
  // command creates, so it must differ from both streams.
  if (const int status = refuse_output_as_input(csv_path, {input_path, output_path})) return status;
  if (input_path == "-") {
    return tools::fail(
        "compare reads INPUT more than once: give it as a file, not '-' (OUTPUT may be '-')");
  }
  rtp::StreamReader input;
  rtp::StreamReader output;
  std::string error;
  if (!input.open(input_path, &error) || !output.open(output_path, &error)) {
    return tools::fail(error);
  }
  // Stays unopened when no CSV was asked for, so each use of it below is guarded by the same test
  // on csv_path.
  tools::AtomicOutputFile csv;
  if (!csv_path.empty()) {
    if (!csv.open(csv_path, &error)) return tools::fail(error);
    std::fputs("input_index,size_bytes,send_ms,fate,output_index,delivery_ms,delay_ms\n",
               csv.stream());
  }
  // compare_streams() reports packet fates through this callback. The CSV rows and the printed
  // list are independent: either, both or neither may be on.
  auto on_packet = [&](const rtp::PacketFate& fate) {
    if (!csv_path.empty()) {
      if (fate.delivered) {
        std::fprintf(csv.stream(),
                     "%" PRIu64 ",%" PRId32 ",%" PRId32 ",delivered,%" PRIu64 ",%" PRId32
                     ",%" PRId64 "\n",
                     fate.input_index, fate.size_bytes, fate.send_ms, fate.output_index,
                     fate.delivery_ms, fate.delay_ms());
      } else {
        // A lost packet has no output index, delivery time or delay. The trailing commas keep the
        // row at seven columns, for example "5,1200,100,lost,,,".
        std::fprintf(csv.stream(), "%" PRIu64 ",%" PRId32 ",%" PRId32 ",lost,,,\n",
                     fate.input_index, fate.size_bytes, fate.send_ms);
      }
    }
    if (list_packets) {
      if (fate.delivered) {
        std::printf("packet %" PRIu64 ": delivered, sent %" PRId32 " ms, arrived %" PRId32
                    " ms, delay %" PRId64 " ms\n",
                    fate.input_index, fate.send_ms, fate.delivery_ms, fate.delay_ms());
      } else {
        std::printf("packet %" PRIu64 ": lost, sent %" PRId32 " ms\n", fate.input_index,
                    fate.send_ms);
      }
    }
  };
  rtp::CompareSummary summary;
  if (!rtp::compare_streams(input, output, on_packet, &summary, &error)) return tools::fail(error);
  // The CSV is committed before the summary is printed, so a failed commit ends the command
  // without a summary. Lines from list_packets are already out by then.
  if (!csv_path.empty() && !csv.commit(&error)) return tools::fail(error);
  if (json) {
    std::fputs(tools::json_line(summary.to_json()).c_str(), stdout);
  } else {
    summary.write_text(stdout);
  }
  return tools::finish_stdout();
}

int synth_command(const SynthOptions& options, const std::string& output_path) {
  // An empty string means the options are usable. Checking them first means that bad options never
  // get as far as opening the output.
  const std::string problem = check_synth_options(options);
  if (!problem.empty()) return tools::fail(problem);
  return write_stream(output_path, [&](rtp::StreamFileWriter& writer, std::string* error) {
    // Adapts the writer to the sink that synthesize() expects, and hands a write failure back
    // through sink_error.
    auto sink = [&](const RtpRecord& record, std::string* sink_error) {
      return writer.write(record, sink_error);
    };
    return synthesize(options, sink, error);
  });
}

int retime_command(const std::string& input_path, const std::string& output_path,
                   std::uint32_t clock_rate_hz) {
  // This command has its own loop instead of write_each_record() because the record is changed on
  // the way and the stream writer takes no index.
  if (const int status = refuse_output_as_input(output_path, {input_path})) return status;
  rtp::StreamFileWriter writer;
  std::string error;
  if (!writer.open(output_path, &error)) return tools::fail(error);
  // A single Retimer sees all records of the file in order.
  Retimer retimer(clock_rate_hz);
  const int status = for_each_record(
      input_path, [&](std::uint64_t index, RtpRecord& record, std::string* each_error) {
        // The record is passed by non-const reference, and the same object is then written. A
        // failure message gets the input path put in front, so the user can tell which file it
        // concerns.
        if (!retimer.retime(record, index, each_error)) {
          *each_error = input_path + ": " + *each_error;
          return false;
        }
        return writer.write(record, each_error);
      });
  if (status != 0) return status;
  if (!writer.commit(&error)) return tools::fail(error);
  return 0;
}

int from_pcap_command(const std::string& capture_path, const std::string& output_path,
                      std::optional<std::uint16_t> port, const std::string& ssrc_text) {
  if (const int status = refuse_output_as_input(output_path, {capture_path})) return status;
  PcapSelection selection;
  selection.port = port;
  if (!ssrc_text.empty()) {
    // Without an SSRC text the selection keeps its default, and the number is parsed before
    // write_stream() so that a bad one creates no output.
    selection.ssrc = rtp::parse_ssrc(ssrc_text);
    if (!selection.ssrc) return tools::fail("--ssrc " + ssrc_text + " is not a 32-bit number");
  }
  return write_stream(output_path, [&](rtp::StreamFileWriter& writer, std::string* error) {
    PcapImportReport report;
    if (!import_pcap(capture_path, selection, writer, &report, error)) return false;
    // Frames left out are worth a warning but not a failure: the function still returns true and
    // the file is committed.
    if (report.incomplete_frames > 0) {
      tools::warn("skipped " + std::to_string(report.incomplete_frames) +
                  " frames whose datagram was not captured whole (snap length or IP fragments)");
    }
    return true;
  });
}

int to_pcap_command(const std::string& input_path, const std::string& capture_path,
                    const UdpEndpoints& endpoints, std::int64_t epoch_seconds,
                    CaptureFormat format) {
  PcapWriter writer(endpoints, epoch_seconds, format);
  // The capture writer receives the record index as well as the record, as write_each_record()
  // requires of its writers.
  return write_each_record(input_path, capture_path, writer);
}

int from_rtpdump_command(const std::string& dump_path, const std::string& output_path) {
  if (const int status = refuse_output_as_input(output_path, {dump_path})) return status;
  std::string open_error;
  tools::InputFile file;
  // The dump is opened before the output, so a missing input is reported without an output having
  // been started.
  if (!file.open(dump_path, &open_error)) return tools::fail(open_error);
  return write_stream(output_path, [&](rtp::StreamFileWriter& writer, std::string* error) {
    auto sink = [&](const RtpRecord& record, std::string* sink_error) {
      return writer.write(record, sink_error);
    };
    RtpdumpReport report;
    if (!read_rtpdump(file.stream(), dump_path, sink, &report, error)) return false;
    // A dump holding only RTCP, for example, would give an empty stream. Returning false makes
    // that an error and keeps write_stream() from committing the file.
    if (report.rtp_packets == 0) {
      *error = dump_path + ": no RTP packets";
      return false;
    }
    // Only cut packets are warned about. RTCP packets are counted in the report too but skipped
    // without a message.
    if (report.incomplete_packets > 0) {
      tools::warn("skipped " + std::to_string(report.incomplete_packets) +
                  " packets stored shorter than their RTP length");
    }
    return true;
  });
}

int to_rtpdump_command(const std::string& input_path, const std::string& dump_path,
                       const RtpdumpSource& source) {
  RtpdumpWriter writer(source);
  return write_each_record(input_path, dump_path, writer);
}

}  // namespace quillon::stream
