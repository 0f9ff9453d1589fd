#include "tools/common/atomic_output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::tools {

namespace {
constexpr std::size_t kBufferBytes = 1 << 20;

std::string describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}
}  // namespace

AtomicOutputFile::~AtomicOutputFile() { discard(); }

bool AtomicOutputFile::open(const std::string& target_path, std::string* error) {
  discard();
  target_path_ = target_path;
  temporary_path_ = target_path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary_path_.data());
  if (fd < 0) {
    *error = describe("cannot create a temporary file for", target_path);
    temporary_path_.clear();
    return false;
  }
  // mkstemp creates the file for its owner only; give it the mode that an
  // ordinary create would: 0666 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = describe("cannot open", temporary_path_);
    ::close(fd);
    discard();
    return false;
  }
  std::setvbuf(stream_, nullptr, _IOFBF, kBufferBytes);
  return true;
}

bool AtomicOutputFile::commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = "no open output file for " + target_path_;
    return false;
  }
  std::FILE* stream = stream_;
  stream_ = nullptr;
  const bool written = std::ferror(stream) == 0 && std::fflush(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    *error = describe("cannot write", target_path_);
    discard();
    return false;
  }
  if (std::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    *error = describe("cannot rename the temporary file to", target_path_);
    discard();
    return false;
  }
  temporary_path_.clear();
  return true;
}

void AtomicOutputFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_path_.empty()) {
    std::remove(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

}  // namespace quillon::tools
