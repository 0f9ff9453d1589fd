// SPDX-License-Identifier: GPL-3.0-or-later
// The locks that keep two sweeps from writing one directory at once.
//
// A sweep (`run`, `collect`) holds an exclusive flock on DIR/sweep.lock for
// its whole life and writes its process id into the file, so that a second
// sweep on the same directory is refused with the holder's id. A `job` (one
// line of --emit-jobs, or one task of a Slurm array while its sweep holds the
// directory) locks only its own run directory, so that jobs of one sweep run
// side by side and no two make the same run. The kernel drops a lock when
// its holder ends, however it ends: a killed sweep leaves nothing to clean.
#ifndef QUILLON_TOOLS_SWEEP_FILES_SWEEP_LOCK_H_
#define QUILLON_TOOLS_SWEEP_FILES_SWEEP_LOCK_H_

#include <string>

namespace quillon::sweep {

inline constexpr const char* kLockFile = "sweep.lock";

// Owns one flock, held from a successful lock until destruction.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Locks DIR/sweep.lock (made when missing) and records this process's id
  // in it. False with *error naming the process that holds it.
  bool lock_sweep(const std::string& directory, std::string* error);
  // Locks the run directory itself. False with *error when another process
  // is making the run.
  bool lock_run(const std::string& run_directory, std::string* error);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool sweep_lock_ = false;  // the file holds this process's id
};

}  // namespace quillon::sweep

#endif  // QUILLON_TOOLS_SWEEP_FILES_SWEEP_LOCK_H_
