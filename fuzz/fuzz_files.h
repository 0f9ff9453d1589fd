// SPDX-License-Identifier: GPL-3.0-or-later
// Files for the fuzz targets: fuzzed bytes become real files, because the
// readers under test ask the file for its size and position as they do in a
// run (a memory stream has no descriptor and no size to ask).
#ifndef QUILLON_FUZZ_FUZZ_FILES_H_
#define QUILLON_FUZZ_FUZZ_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quillon::fuzz {

// A regular in-memory file holding `bytes`, open with `mode` and positioned at
// its start. Ends the process if the file cannot be made (a fault of the
// machine, not of the input). The caller closes it.
std::FILE* memory_file(const std::uint8_t* bytes, std::size_t size, const char* mode);

// The bytes of an open file from its start to its end.
std::string contents_of(std::FILE* file);

// A fresh directory under /dev/shm (or TMPDIR when /dev/shm is missing),
// made once per process; removed with what it holds when the process exits.
const std::string& scratch_directory();

// Removes every entry directly in `directory` (files only; the code under
// test creates no directories).
void empty_directory(const std::string& directory);

struct MemoryRange {
  std::uint8_t* start = nullptr;
  std::size_t size = 0;
};

// The fuzzer's inline 8-bit coverage counters of this program (its
// "__sancov_cntrs" section), found in the program's own ELF section table;
// empty when there is none. (Naming the section's __start symbol in code
// compiled with coverage instrumentation keeps the fuzzer from registering
// the counters at all.)
MemoryRange coverage_counters();

// Ends the process with a message: a fuzz target's own check failed.
[[noreturn]] void check_failed(const char* what);

}  // namespace quillon::fuzz

#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) ::quillon::fuzz::check_failed(#condition);               \
  } while (false)

#endif  // QUILLON_FUZZ_FUZZ_FILES_H_
