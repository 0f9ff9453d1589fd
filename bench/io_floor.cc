// SPDX-License-Identifier: GPL-3.0-or-later
// quillon_io_floor <input>... -- (<output> <bytes>)...
//
// The I/O floor of a run, in one process like the simulator: reads every
// input to its end and writes each output with the given number of bytes,
// all through 1 MiB stdio buffers. A run cannot cost less than this.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

bool read_whole(const char* path, std::vector<char>& chunk) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
  while (std::fread(chunk.data(), 1, chunk.size(), file) > 0) {
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool write_bytes(const char* path, unsigned long long length, const std::vector<char>& chunk) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
  bool ok = true;
  while (ok && length > 0) {
    const std::size_t part = length < chunk.size() ? static_cast<std::size_t>(length) : chunk.size();
    ok = std::fwrite(chunk.data(), 1, part, file) == part;
    length -= part;
  }
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char> chunk(64 * 1024, 'x');
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!read_whole(argv[i], chunk)) {
      std::fprintf(stderr, "quillon_io_floor: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  for (++i; i + 1 < argc; i += 2) {
    if (!write_bytes(argv[i], std::strtoull(argv[i + 1], nullptr, 10), chunk)) {
      std::fprintf(stderr, "quillon_io_floor: cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
