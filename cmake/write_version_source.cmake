# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, the one generated source that holds the release VERSION and the git
# commit of SOURCE_DIR (run as `cmake -P` at configure time and at every build). The
# commit is taken only when SOURCE_DIR is itself the top of a git checkout (not a
# source tree unpacked inside some other repository) and GIT names the git program;
# otherwise it is empty. OUTPUT is rewritten only when its text changes, so that an
# unchanged build compiles nothing again.
# Usage: cmake -DVERSION=0.4.0 -DSOURCE_DIR=... -DOUTPUT=... [-DGIT=/usr/bin/git]
#        -P write_version_source.cmake
cmake_policy(VERSION 3.25)
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "write_version_source: VERSION '${VERSION}' is not MAJOR.MINOR.PATCH")
endif()
set(commit "")
set(modified false)
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel HEAD
    RESULT_VARIABLE status OUTPUT_VARIABLE lines ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND lines MATCHES "^([^\n]+)\n([0-9a-f]+)$")
    set(hash "${CMAKE_MATCH_2}")
    file(REAL_PATH "${CMAKE_MATCH_1}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      set(commit "${hash}")
      # --no-optional-locks: a build never writes the repository's index.
      execute_process(
        COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
        RESULT_VARIABLE status OUTPUT_VARIABLE changes ERROR_QUIET)
      if(status EQUAL 0 AND NOT changes STREQUAL "")
        set(modified true)
      endif()
    endif()
  endif()
endif()

get_filename_component(template "${CMAKE_CURRENT_LIST_DIR}/build_version.cc.in" ABSOLUTE)
file(READ "${template}" text)
string(CONFIGURE "${text}" text @ONLY)
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
endif()
