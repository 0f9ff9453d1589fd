// SPDX-License-Identifier: GPL-3.0-or-later
// A small file system of a test's own, for runs that must meet a full disk.
//
//   ScratchDir dir;
//   SmallFileSystem disk(dir, "disk", 64 << 10);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
//   ... run a program with its files under dir.path_of("disk") ...
//
// A size-limited tmpfs mounted on a new directory inside the scratch
// directory, and nowhere else; mounting needs root, so a test skips
// otherwise. The destructor always unmounts it, also when the test fails.
#ifndef QUILLON_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_
#define QUILLON_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_

#include <cstddef>
#include <string>

#include "support/e2e.h"

namespace quillon::testing {

class SmallFileSystem {
 public:
  SmallFileSystem(const ScratchDir& dir, const std::string& name, std::size_t size_bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }
  std::string path_of(const std::string& name) const { return path_ + "/" + name; }
  // Fills the file system up to its last `left_bytes` bytes with a file of `name`.
  void fill(const std::string& name, std::size_t left_bytes) const;
  // The bytes free to the user, as statvfs says.
  long long free_bytes() const;

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_SMALL_FILE_SYSTEM_H_
