// SPDX-License-Identifier: GPL-3.0-or-later
// Whether two names are one file: the one rule every program of quillon uses
// to keep an output off its inputs and off its other outputs.
//
// Names that exist are one file when they share device and inode, through
// whatever path, symbolic or hard link leads to them. A name that does not
// exist yet is resolved by following every symbolic link, the last one too
// (a dangling link stands for the file it points to, a chain for its end);
// two such names are one file when their directory part exists and they
// resolve to the same absolute path. A name that exists and one that does not
// are never one file.
#ifndef QUILLON_COMMON_SAME_FILE_H_
#define QUILLON_COMMON_SAME_FILE_H_

#include <sys/stat.h>

#include <optional>
#include <string>

namespace quillon {

// One name as the rule sees it. Looked up once, when a comparison first needs
// it: one name takes part in many comparisons, and a program may make many runs.
class NamedFile {
 public:
  explicit NamedFile(std::string name);
  // An open descriptor (standard input or output) under a name for messages.
  static NamedFile of_descriptor(std::string label, int fd);

  const std::string& name() const { return name_; }
  // A sink (a null device, a terminal) that several outputs may share
  // without one destroying another.
  bool is_character_device();
  // The file's status when the name exists (links followed); null otherwise.
  const struct stat* status();
  bool same_file_as(NamedFile& other);

 private:
  void look_up();
  const std::optional<std::string>& resolved();
  // The last part of the name, or for a name that is a symbolic link
  // (dangling) nothing: its resolved path ends in another part.
  const std::optional<std::string>& last_part();

  std::string name_;
  int fd_ = -1;  // >= 0: stands for this descriptor, not for a name
  struct stat status_ {};
  bool looked_up_ = false;
  bool exists_ = false;
  bool missing_ = false;  // no such file, as against one that cannot be looked up
  bool is_link_ = false;  // the name itself is a symbolic link
  bool resolved_looked_up_ = false;
  std::optional<std::string> resolved_;
  bool last_part_looked_up_ = false;
  std::optional<std::string> last_part_;
};

// True when `status` (of a name that exists) is the file of that device
// and inode: one file, whatever names lead to it.
bool same_identity(const struct stat& status, dev_t device, ino_t inode);

// True when the two names are one file by the rule above.
bool same_file(const std::string& a, const std::string& b);

// The absolute path that `name` stands for, every symbolic link followed
// (also the last, also a dangling one); nothing when a directory on the way
// does not exist or the links loop.
std::optional<std::string> resolved_path(const std::string& name);

}  // namespace quillon

#endif  // QUILLON_COMMON_SAME_FILE_H_
