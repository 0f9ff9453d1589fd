// SPDX-License-Identifier: GPL-3.0-or-later
#include "loss_generator/pattern_bytes.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace quillon {

PatternBytes::~PatternBytes() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_bytes_);
}

void PatternBytes::adopt(std::string bytes) {
  adopted_ = std::move(bytes);
  data_ = reinterpret_cast<const unsigned char*>(adopted_.data());
}

PatternBytes::LoadStatus PatternBytes::load(std::FILE* file, std::size_t length_bytes) {
  if (length_bytes == 0) return LoadStatus::kUnreadable;
  // Read-only and private: the run never writes the pattern, and nothing it
  // does can reach the file.
  void* mapping = ::mmap(nullptr, length_bytes, PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
  if (mapping != MAP_FAILED) {
    mapping_ = mapping;
    mapped_bytes_ = length_bytes;
    data_ = static_cast<const unsigned char*>(mapping);
    return LoadStatus::kLoaded;
  }
  // Not mappable (a FIFO, a character device, some file systems): read it.
  buffer_.reset(new (std::nothrow) unsigned char[length_bytes]);
  if (!buffer_) return LoadStatus::kNoMemory;
  if (std::fread(buffer_.get(), length_bytes, 1, file) != 1) {
    buffer_.reset();
    return LoadStatus::kUnreadable;
  }
  data_ = buffer_.get();
  return LoadStatus::kLoaded;
}

}  // namespace quillon
