// SPDX-License-Identifier: GPL-3.0-or-later
// What every program says of itself with --version: the release, the git
// commit it was built from and its license. The release and the commit live
// in one generated source (cmake/write_version_source.cmake), so a new
// version or a new commit recompiles that one file and relinks.
#ifndef QUILLON_VERSION_VERSION_H_
#define QUILLON_VERSION_VERSION_H_

#include <string>
#include <string_view>

namespace quillon {

// The release, "MAJOR.MINOR.PATCH", from the project() line of CMakeLists.txt.
std::string_view release_version();

// The git commit the build was made from (40 hexadecimal digits); empty when
// the sources were not a git checkout at build time.
std::string_view build_commit();

// Whether tracked files differed from that commit at build time.
bool built_with_uncommitted_changes();

// The text of `PROGRAM --version`, every line ending in '\n': "PROGRAM
// VERSION" alone on the first line, then the copyright, license and warranty
// lines in the layout help2man reads, then (from a git checkout only) a line
// "Built from git commit HASH[, with uncommitted changes]." after a blank one.
std::string version_text(std::string_view program);

}  // namespace quillon

#endif  // QUILLON_VERSION_VERSION_H_
