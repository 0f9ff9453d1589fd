// SPDX-License-Identifier: GPL-3.0-or-later
// quillon_short_floor: the floor of a short run, what a run cannot do without.
//
//   quillon_short_floor case <case words...>     one case, in the current directory
//   quillon_short_floor series <cases file>      every line of the file a case,
//                                                one after the other in this process
//
// A case is the words
//
//   <directory> <parameter file> <input stream> <pattern> <start byte> <pattern bytes used>
//   <kind>:<name>:<bytes> ...
//
// The floor reads the parameter file and the input stream to their ends,
// reads the pattern bytes the run uses (from the start byte on, cyclically,
// each byte once however often the run wraps) and writes each named file with
// the given number of bytes, buffered as the run buffers it:
//
//   big     a stream with a 64 KiB buffer of its own (log report, RTP streams)
//   small   a stream with the C library's buffer (statistics file)
//   append  one write, opened for appending (data.txt)
//   write   one write of a new file (the status and console files of a sweep's run)
//   memory  a stream on a file in memory (a sweep's unkept output stream)
//   stdout  written to standard output through its stream
//
// In a series, <directory> is made before the case and its names are inside
// it; a single case runs where it is started, and <directory> is ignored.
// The bytes written are zeros: only their number matters.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBigBufferBytes = std::size_t{64} << 10;  // as the run's bulk streams
constexpr std::size_t kChunkBytes = 64 * 1024;

const char kFiller[kChunkBytes] = {};  // zeros: the bytes' values do not matter
// Where the pattern's bytes go, so that the look at them is not optimised away.
volatile unsigned pattern_sink = 0;

bool read_whole(const std::string& path, std::size_t buffer_bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::unique_ptr<char[]> buffer;
  if (buffer_bytes > 0) {
    buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
    std::setvbuf(file, buffer.get(), _IOFBF, buffer_bytes);
  }
  char chunk[4096];
  while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Maps the pattern and looks at every byte the run uses once, as the run's
// walk through a mapped pattern does.
bool read_pattern(const std::string& path, unsigned long long start, unsigned long long used) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0 || status.st_size <= 0 || start >= static_cast<unsigned long long>(status.st_size)) {
    ::close(fd);
    return false;
  }
  const auto length = static_cast<std::size_t>(status.st_size);
  void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) return false;
  const auto* bytes = static_cast<const unsigned char*>(mapping);
  const std::size_t touched = used < length ? static_cast<std::size_t>(used) : length;
  unsigned any = 0;
  std::size_t at = static_cast<std::size_t>(start);
  for (std::size_t i = 0; i < touched; ++i) {
    any |= bytes[at];
    if (++at == length) at = 0;
  }
  ::munmap(mapping, length);
  pattern_sink = any;
  return true;
}

bool write_stream(std::FILE* file, unsigned long long bytes, std::size_t buffer_bytes) {
  if (file == nullptr) return false;
  std::unique_ptr<char[]> buffer;
  if (buffer_bytes > 0) {
    buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
    std::setvbuf(file, buffer.get(), _IOFBF, buffer_bytes);
  }
  // In pieces of a log line's size, as a run writes its streams.
  constexpr std::size_t kPieceBytes = 80;
  bool ok = true;
  while (ok && bytes > 0) {
    const std::size_t piece = bytes < kPieceBytes ? static_cast<std::size_t>(bytes) : kPieceBytes;
    ok = std::fwrite(kFiller, 1, piece, file) == piece;
    bytes -= piece;
  }
  return std::fclose(file) == 0 && ok;
}

bool write_once(const std::string& path, int flags, unsigned long long bytes) {
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && bytes > 0) {
    const std::size_t piece = bytes < kChunkBytes ? static_cast<std::size_t>(bytes) : kChunkBytes;
    ok = ::write(fd, kFiller, piece) == static_cast<ssize_t>(piece);
    bytes -= piece;
  }
  return ::close(fd) == 0 && ok;
}

bool write_output(const std::string& output, const std::string& directory) {
  const std::size_t first = output.find(':');
  const std::size_t second = output.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const std::string kind = output.substr(0, first);
  const std::string path = directory + output.substr(first + 1, second - first - 1);
  const unsigned long long bytes = std::strtoull(output.c_str() + second + 1, nullptr, 10);
  if (kind == "big") return write_stream(std::fopen(path.c_str(), "wb"), bytes, kBigBufferBytes);
  if (kind == "small") return write_stream(std::fopen(path.c_str(), "w"), bytes, 0);
  if (kind == "append") return write_once(path, O_WRONLY | O_CREAT | O_APPEND, bytes);
  if (kind == "write") return write_once(path, O_WRONLY | O_CREAT | O_TRUNC, bytes);
  if (kind == "memory") {
    const int fd = ::memfd_create("output", 0);
    return fd >= 0 && write_stream(::fdopen(fd, "wb"), bytes, kBigBufferBytes);
  }
  if (kind == "stdout") {
    for (unsigned long long left = bytes; left > 0; --left) std::putchar('\n');
    return std::fflush(stdout) == 0;
  }
  return false;
}

// words: <directory> <parameter file> <stream> <pattern> <start> <used> <outputs...>
bool run_case(const std::vector<std::string>& words, bool in_directory) {
  if (words.size() < 6) return false;
  std::string directory;
  if (in_directory) {
    if (::mkdir(words[0].c_str(), 0777) != 0) return false;
    directory = words[0] + "/";
  }
  if (!read_whole(words[1], 0) || !read_whole(words[2], kBigBufferBytes) ||
      !read_pattern(words[3], std::strtoull(words[4].c_str(), nullptr, 10),
                    std::strtoull(words[5].c_str(), nullptr, 10))) {
    return false;
  }
  for (std::size_t i = 6; i < words.size(); ++i) {
    if (!write_output(words[i], directory)) return false;
  }
  return true;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "case") == 0) {
    if (run_case(std::vector<std::string>(argv + 2, argv + argc), false)) return 0;
    std::fprintf(stderr, "quillon_short_floor: the case failed\n");
    return 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "series") == 0) {
    std::ifstream cases(argv[2]);
    std::size_t number = 0;
    for (std::string line; std::getline(cases, line);) {
      ++number;
      if (!run_case(split(line), true)) {
        std::fprintf(stderr, "quillon_short_floor: case %zu failed\n", number);
        return 1;
      }
    }
    return number > 0 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: quillon_short_floor case <case words...> | series <cases file>\n");
  return 2;
}
