// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/same_file.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace quillon {

namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMostLinksFollowed = 40;

struct SplitName {
  std::string directory;
  std::string last;  // after the last '/'
};

SplitName split_name(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {".", name};
  return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

std::optional<std::string> real_path(const std::string& name) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  return std::string(real.get());
}

std::string joined(const std::string& directory, const std::string& last) {
  return directory == "/" ? "/" + last : directory + "/" + last;
}

// The target of the symbolic link `path`; nothing when it is none.
std::optional<std::string> link_target(const std::string& path) {
  std::vector<char> target(PATH_MAX);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      return std::string(target.data(), static_cast<std::size_t>(length));
    }
    target.resize(2 * target.size());  // cut short: a longer target
  }
}

bool is_plain_last_part(const std::string& last) { return !last.empty() && last != "." && last != ".."; }

}  // namespace

std::optional<std::string> resolved_path(const std::string& name) {
  std::string path = name;
  for (int links = 0; links <= kMostLinksFollowed; ++links) {
    const SplitName split = split_name(path);
    // "dir/", "dir/." and "dir/.." name a directory, which realpath resolves whole.
    if (!is_plain_last_part(split.last)) return real_path(path);
    const std::optional<std::string> directory = real_path(split.directory);
    if (!directory.has_value()) return std::nullopt;
    const std::string candidate = joined(*directory, split.last);
    struct stat status;
    if (::lstat(candidate.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return candidate;
    const std::optional<std::string> target = link_target(candidate);
    if (!target.has_value() || target->empty()) return std::nullopt;
    path = (*target)[0] == '/' ? *target : joined(*directory, *target);
  }
  return std::nullopt;
}

NamedFile::NamedFile(std::string name) : name_(std::move(name)) {}

NamedFile NamedFile::of_descriptor(std::string label, int fd) {
  NamedFile file(std::move(label));
  file.fd_ = fd;
  return file;
}

void NamedFile::look_up() {
  if (looked_up_) return;
  looked_up_ = true;
  if (fd_ >= 0) {
    exists_ = ::fstat(fd_, &status_) == 0;
    return;
  }
  // lstat first: for a name that is no link it is the whole look-up, and it
  // says whether the name is a link, which the resolved path depends on.
  exists_ = ::lstat(name_.c_str(), &status_) == 0;
  is_link_ = exists_ && S_ISLNK(status_.st_mode);
  if (is_link_) exists_ = ::stat(name_.c_str(), &status_) == 0;
  missing_ = !exists_ && errno == ENOENT;
}

const struct stat* NamedFile::status() {
  look_up();
  return exists_ ? &status_ : nullptr;
}

bool NamedFile::is_character_device() {
  look_up();
  return exists_ && S_ISCHR(status_.st_mode);
}

const std::optional<std::string>& NamedFile::resolved() {
  if (!resolved_looked_up_) {
    resolved_looked_up_ = true;
    if (fd_ < 0) resolved_ = resolved_path(name_);
  }
  return resolved_;
}

const std::optional<std::string>& NamedFile::last_part() {
  if (!last_part_looked_up_) {
    last_part_looked_up_ = true;
    look_up();
    std::string last = split_name(name_).last;
    if (fd_ < 0 && !is_link_ && is_plain_last_part(last)) last_part_ = std::move(last);
  }
  return last_part_;
}

bool NamedFile::same_file_as(NamedFile& other) {
  look_up();
  other.look_up();
  if (exists_ && other.exists_) return same_identity(status_, other.status_.st_dev, other.status_.st_ino);
  if ((exists_ && other.missing_) || (missing_ && other.exists_)) return false;
  // Neither is known to be there. Two resolved paths end in the names' last
  // parts unless a name is a link, so differing last parts need no realpath.
  const std::optional<std::string>& last = last_part();
  const std::optional<std::string>& other_last = other.last_part();
  if (last.has_value() && other_last.has_value() && *last != *other_last) return false;
  const std::optional<std::string>& path = resolved();
  return path.has_value() && path == other.resolved();
}

bool same_identity(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

bool same_file(const std::string& a, const std::string& b) {
  NamedFile file_a(a);
  NamedFile file_b(b);
  return file_a.same_file_as(file_b);
}

}  // namespace quillon
