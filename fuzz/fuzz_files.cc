// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_files.h"

#include <dirent.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quillon::fuzz {

void check_failed(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // Aborting raises a signal that libFuzzer reports as a crash of the current input. Exit handlers
  // do not run on this path, so a scratch directory stays on disk.
  std::abort();
}

std::FILE* memory_file(const std::uint8_t* bytes, std::size_t size, const char* mode) {
  const int fd = ::memfd_create("fuzz-input", 0);
  if (fd < 0) check_failed("memfd_create");
  std::size_t written = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where the last one stopped.
  // Empty input skips it and gives an empty file.
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n <= 0) check_failed("write to memfd");
    written += static_cast<std::size_t>(n);
  }
  // The writes left the descriptor's offset at the end, where a reader would meet end of file at
  // once.
  if (::lseek(fd, 0, SEEK_SET) != 0) check_failed("lseek on memfd");
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) check_failed("fdopen on memfd");
  return file;
}

std::string contents_of(std::FILE* file) {
  // Bytes still in the stream's buffer would be missing from both the size and the read.
  std::fflush(file);
  std::string bytes;
  struct stat status;
  if (::fstat(::fileno(file), &status) != 0) check_failed("fstat");
  bytes.resize(static_cast<std::size_t>(status.st_size));
  // pread takes its own offset and does not move the descriptor's.
  if (::pread(::fileno(file), bytes.data(), bytes.size(), 0) !=
      static_cast<ssize_t>(bytes.size())) {
    check_failed("pread");
  }
  return bytes;
}

MemoryRange coverage_counters() {
  std::ifstream program("/proc/self/exe", std::ios::binary);
  const std::string image(std::istreambuf_iterator<char>(program), {});
  if (image.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // The whole section table must lie inside the image before it is copied; an offset of zero means
  // that there is no table.
  if (header.e_shoff == 0 || header.e_shstrndx >= header.e_shnum ||
      header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  for (const Elf64_Shdr& section : sections) {
    // With the name's start inside the image, strcmp stops at the string's own terminator at the
    // latest.
    if (names.sh_offset + section.sh_name >= image.size()) continue;
    if (std::strcmp(image.c_str() + names.sh_offset + section.sh_name, "__sancov_cntrs") != 0) continue;
    // The program is position-independent: its load address is the main
    // object's bias, the first object that dl_iterate_phdr reports.
    ElfW(Addr) bias = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
          *static_cast<ElfW(Addr)*>(out) = info->dlpi_addr;
          return 1;
        },
        &bias);
    // The section holds a link-time address: with a bias of 0x10000 and an address of 0x5000, the
    // counters start at 0x15000.
    return {reinterpret_cast<std::uint8_t*>(bias + section.sh_addr), section.sh_size};
  }
  return {};
}

namespace {

// Null until the first call of scratch_directory. The string is never deleted, so the exit handler
// can still read it.
std::string* made_directory = nullptr;

void remove_scratch_directory() {
  if (made_directory == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(*made_directory, ignored);
}

}  // namespace

const std::string& scratch_directory() {
  if (made_directory == nullptr) {
    struct stat status;
    std::string base = "/dev/shm";
    if (::stat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      const char* tmpdir = std::getenv("TMPDIR");
      base = tmpdir != nullptr ? tmpdir : "/tmp";
    }
    std::string pattern = base + "/quillon-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) check_failed("mkdtemp");
    made_directory = new std::string(pattern);
    std::atexit(remove_scratch_directory);
  }
  return *made_directory;
}

void empty_directory(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    ::unlink((directory + "/" + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace quillon::fuzz
