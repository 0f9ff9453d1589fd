# SPDX-License-Identifier: GPL-3.0-or-later
# quillon_add_program_docs(<target> <description> [INCLUDE <file>]): installs the program
# under bin/ and, when help2man is found, builds its man page from `<target> --help` and
# `<target> --version` (help2man's NAME line is <description>; <file>, relative to the
# calling CMakeLists, adds help2man include sections) and installs it under
# share/man/man1/, compressed with gzip when gzip is found. A machine without help2man still builds and installs the programs.
# Every target is listed in the global property QUILLON_PROGRAMS, which the
# install check reads.
include_guard(GLOBAL)
include(GNUInstallDirs)
find_program(HELP2MAN_EXECUTABLE help2man)
# Installed man pages are compressed, as Debian's policy wants them (man reads both).
find_program(GZIP_EXECUTABLE gzip)

function(quillon_add_program_docs target description)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "INCLUDE" "")
  set(include "")
  if(ARG_INCLUDE)
    get_filename_component(include ${ARG_INCLUDE} ABSOLUTE)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY QUILLON_PROGRAMS ${target})
  if(NOT HELP2MAN_EXECUTABLE)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/man1/${target}.1)
  set(installed ${page})
  if(GZIP_EXECUTABLE)
    set(installed ${page}.gz)
  endif()
  set(script ${PROJECT_SOURCE_DIR}/cmake/make_man_page.cmake)
  add_custom_command(OUTPUT ${page} ${installed}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN_EXECUTABLE} -DPROGRAM=$<TARGET_FILE:${target}>
            -DNAME=${target} -DDESCRIPTION=${description} -DINCLUDE=${include}
            -DGZIP=${GZIP_EXECUTABLE} -DOUTPUT=${page} -P ${script}
    DEPENDS ${target} ${script} ${include}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${installed})
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# quillon_add_companion_program(<target> LIBRARY <library> DESCRIPTION <text>): the
# program built from main.cc in the calling folder over its library, installed with
# its man page (<text> is the man page's NAME line).
function(quillon_add_companion_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LIBRARY;DESCRIPTION" "")
  add_executable(${target} main.cc)
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARY})
  quillon_add_program_docs(${target} "${ARG_DESCRIPTION}")
endfunction()

# quillon_add_program_tests(<target> LIBRARY <library> SOURCES <file>...
#                           [PROGRAMS <program>...] [DEFINITIONS <definition>...]):
# a GoogleTest program over <library> and the end-to-end harness, built after the
# programs its tests run, with its tests registered with CTest. SOURCES lists
# its test files by name, so that a file left behind is not built unnoticed.
function(quillon_add_program_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LIBRARY" "SOURCES;PROGRAMS;DEFINITIONS")
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "quillon_add_program_tests(${target}): list its SOURCES")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE
    ${ARG_LIBRARY} quillon_test_support GTest::gtest GTest::gtest_main)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_PROGRAMS)
    add_dependencies(${target} ${ARG_PROGRAMS})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
