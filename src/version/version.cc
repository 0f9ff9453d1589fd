// SPDX-License-Identifier: GPL-3.0-or-later
#include "version/version.h"

namespace quillon {

std::string version_text(std::string_view program) {
  std::string text(program);
  text += ' ';
  text += release_version();
  text +=
      "\nCopyright (C) 2026 The quillon developers.\n"
      "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  // After the copyright paragraph, which help2man makes the man page's COPYRIGHT.
  if (!build_commit().empty()) {
    text += "\nBuilt from git commit ";
    text += build_commit();
    text += built_with_uncommitted_changes() ? ", with uncommitted changes.\n" : ".\n";
  }
  return text;
}

}  // namespace quillon
