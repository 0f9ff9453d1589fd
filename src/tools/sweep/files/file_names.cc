// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sweep/files/file_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ranges>
#include <vector>

#include "tools/common/atomic_output_file.h"
#include "tools/common/descriptor_io.h"
#include "tools/common/input_file.h"

namespace quillon::sweep {

namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; the leading slash is lost and the caller
// has to put it back.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto part : std::views::split(path, '/')) {
    if (!part.empty()) parts.emplace_back(part.begin(), part.end());
  }
  return parts;
}

}  // namespace

bool canonical_path(const std::string& path, std::string* canonical, std::string* error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    *error = "cannot find " + path + ": " + std::strerror(errno);
    return false;
  }
  *canonical = resolved;
  // Given a null buffer, realpath allocates the result, which is ours to free.
  std::free(resolved);
  return true;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path that ends in '/' gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_output_file(const std::string& path, const std::string& text, std::string* error) {
  tools::AtomicOutputFile file;
  if (!file.open(path, error)) return false;
  std::fwrite(text.data(), 1, text.size(), file.stream());
  return file.commit(error);
}

bool write_small_file(const std::string& path, const std::string& text, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // errno is taken at once, before close can change it.
  int failure = tools::write_all(fd, text) ? 0 : errno;
  // Some file systems report a failed write only at close. The first failure is the one reported.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) return true;
  *error = "cannot write " + path + ": " + std::strerror(failure);
  ::unlink(path.c_str());
  return false;
}

bool read_file(const std::string& path, std::string* text) {
  // Every path the sweep reads names a file, "-" too: never standard input.
  std::string error;  // callers word their own message from errno
  return tools::read_whole_file(path == "-" ? "./-" : path, text, &error);
}

bool make_directories(const std::string& path, std::string* error) {
  // Most directories the sweep makes have their parent already: one call.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Without the slash put back, an absolute path would be made below the working directory.
  std::string prefix = path.size() > 0 && path[0] == '/' ? "/" : "";
  for (const auto& part : components(path)) {
    prefix += part;
    // An existing prefix is no error, also when another process makes it at the same moment. For
    // "/a/b" the calls are "/a", then "/a/b".
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create directory " + prefix + ": " + std::strerror(errno);
      return false;
    }
    prefix += '/';
  }
  struct stat info {};
  // EEXIST is also what mkdir gives for a plain file, so the end result is checked. stat follows
  // symbolic links, so a link to a directory is accepted.
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot create directory " + path + ": a file of that name is in the way";
    return false;
  }
  return true;
}

}  // namespace quillon::sweep
