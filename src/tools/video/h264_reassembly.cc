#include "tools/video/h264_reassembly.h"

#include "tools/video/annexb_reader.h"

namespace quillon::video {

namespace {

// The NAL unit being put together from FU-A fragments.
class FragmentedNal {
 public:
  FragmentedNal(ReassembledFrame* frame, bool keep_partial)
      : frame_(frame), keep_partial_(keep_partial) {}

  void start(std::int64_t sequence, unsigned char nal_header,
             std::span<const unsigned char> data) {
    close();
    active_ = true;
    complete_ = false;
    last_sequence_ = sequence;
    at_ = frame_->annexb.size();
    append_annexb(std::span<const unsigned char>(&nal_header, 1), &frame_->annexb);
    frame_->annexb.insert(frame_->annexb.end(), data.begin(), data.end());
  }

  // A fragment that is not a start. Continues the NAL unit when it follows
  // the last fragment directly; otherwise the unit has a hole.
  void add(std::int64_t sequence, bool end, std::span<const unsigned char> data) {
    if (active_ && sequence == last_sequence_ + 1) {
      last_sequence_ = sequence;
      frame_->annexb.insert(frame_->annexb.end(), data.begin(), data.end());
      if (end) finish();
      return;
    }
    // After a hole inside the unit being built the rest of it is orphaned;
    // otherwise these are the fragments of a unit whose start was lost.
    const bool counted = active_ || orphan_;
    close();
    if (!counted) ++frame_->nal_units_dropped;
    orphan_ = !end;
  }

  void finish() {
    if ((frame_->annexb[at_ + 4] & 0x1f) == kNalIdrSlice) frame_->idr = true;
    active_ = false;
    complete_ = true;
  }

  // Ends whatever is in progress: a unit still open has lost its end.
  void close() {
    orphan_ = false;
    if (!active_) return;
    active_ = false;
    if (complete_) return;
    if (keep_partial_) {
      if ((frame_->annexb[at_ + 4] & 0x1f) == kNalIdrSlice) frame_->idr = true;
    } else {
      frame_->annexb.resize(at_);
      ++frame_->nal_units_dropped;
    }
  }

 private:
  ReassembledFrame* frame_;
  bool keep_partial_;
  bool active_ = false;    // a start fragment was seen and no hole since
  bool complete_ = false;  // its end fragment was seen
  bool orphan_ = false;    // within fragments whose start was lost
  std::int64_t last_sequence_ = 0;
  std::size_t at_ = 0;  // offset of its start code in annexb
};

void add_nal(std::span<const unsigned char> nal, ReassembledFrame* frame) {
  append_annexb(nal, &frame->annexb);
  if (nal_type(nal) == kNalIdrSlice) frame->idr = true;
}

bool unpack_aggregate(std::span<const unsigned char> payload, ReassembledFrame* frame,
                      std::string* what) {
  std::size_t at = 1;
  while (at < payload.size()) {
    if (at + 2 > payload.size()) {
      *what = "has a STAP-A size field cut off at its end";
      return false;
    }
    const std::size_t size = std::size_t{payload[at]} << 8 | payload[at + 1];
    at += 2;
    if (size == 0 || size > payload.size() - at) {
      *what = "has a STAP-A NAL unit of " + std::to_string(size) + " bytes where " +
              std::to_string(payload.size() - at) + " remain";
      return false;
    }
    add_nal(payload.subspan(at, size), frame);
    at += size;
  }
  return true;
}

std::string type_problem(unsigned type) {
  const char* const interleaved[] = {"STAP-B", "MTAP16", "MTAP24", nullptr, "FU-B"};
  if (type >= 25 && type <= 29 && interleaved[type - 25] != nullptr) {
    return "holds a packet of NAL unit type " + std::to_string(type) + " (" + interleaved[type - 25] +
           ", of interleaved packetization), which is not supported";
  }
  return "has the undefined NAL unit type " + std::to_string(type);
}

}  // namespace

bool reassemble_frame(std::span<const ArrivedPayload> payloads, bool keep_partial,
                      ReassembledFrame* frame, std::string* error) {
  FragmentedNal fragmented(frame, keep_partial);
  for (const ArrivedPayload& arrived : payloads) {
    const std::span<const unsigned char> payload = arrived.payload;
    const unsigned type = payload[0] & 0x1f;
    std::string what;
    if (type >= 1 && type <= 23) {
      fragmented.close();
      add_nal(payload, frame);
    } else if (type == kNalStapA) {
      fragmented.close();
      if (!unpack_aggregate(payload, frame, &what)) {
        *error = "record " + std::to_string(arrived.record_index) + " " + what;
        return false;
      }
    } else if (type == kNalFuA && payload.size() >= 3) {
      const unsigned char fu_header = payload[1];
      const unsigned char nal_header = static_cast<unsigned char>((payload[0] & 0xe0) |
                                                                  (fu_header & 0x1f));
      const bool end = (fu_header & 0x40) != 0;
      if ((fu_header & 0x80) != 0) {
        fragmented.start(arrived.extended_sequence, nal_header, payload.subspan(2));
        if (end) fragmented.finish();
      } else {
        fragmented.add(arrived.extended_sequence, end, payload.subspan(2));
      }
    } else {
      *error = "record " + std::to_string(arrived.record_index) + " " +
               (type == kNalFuA ? std::string("has an FU-A fragment without data")
                                : type_problem(type));
      return false;
    }
  }
  fragmented.close();
  return true;
}

}  // namespace quillon::video
