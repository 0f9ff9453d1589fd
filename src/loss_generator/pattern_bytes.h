// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a loaded bit-error pattern, owned for the life of the loss
// generator. A regular file (or block device) is mapped read-only, so that a
// run touches only the pages of the pattern that its frames use, whatever the
// pattern's size; where the file cannot be mapped it is read whole into
// memory, as one item, exactly as the loss generator has always read it. A
// small pattern that the caller has read already is taken as it is.
#ifndef QUILLON_LOSS_GENERATOR_PATTERN_BYTES_H_
#define QUILLON_LOSS_GENERATOR_PATTERN_BYTES_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace quillon {

namespace testing {
class PatternBytesProbe;
}  // namespace testing

class PatternBytes {
 public:
  enum class LoadStatus {
    kLoaded,
    kNoMemory,    // the file could not be mapped and no buffer could be had
    kUnreadable,  // no bytes, or fewer than length_bytes could be read
  };

  PatternBytes() = default;
  PatternBytes(const PatternBytes&) = delete;
  PatternBytes& operator=(const PatternBytes&) = delete;
  ~PatternBytes();

  // Loads the first `length_bytes` bytes of `file`: maps them, or else reads
  // them from the stream's current position. A length of 0 is unreadable
  // (there is no item to read), not a lack of memory.
  // REQUIRES: nothing loaded yet.
  LoadStatus load(std::FILE* file, std::size_t length_bytes);

  // Takes bytes read already: a pattern of a few pages costs less to read
  // than to map and unmap. REQUIRES: nothing loaded yet; bytes not empty.
  void adopt(std::string bytes);

  // The loaded bytes; nullptr before a successful load.
  const unsigned char* data() const { return data_; }

 private:
  // Tells a mapping from bytes read; tests only.
  friend class testing::PatternBytesProbe;

  void* mapping_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::string adopted_;
  const unsigned char* data_ = nullptr;
};

}  // namespace quillon

#endif  // QUILLON_LOSS_GENERATOR_PATTERN_BYTES_H_
