# SPDX-License-Identifier: GPL-3.0-or-later
# The library quillon_version: version_text() and the one generated source that holds
# PROJECT_VERSION and the git commit (see write_version_source.cmake). The source is
# written at configure time, so that it exists from the start, and again at every
# build, so that a new commit shows without configuring again; it changes on disk
# only when its text does.
include_guard(GLOBAL)
find_package(Git QUIET)
set(QUILLON_VERSION_SOURCE ${PROJECT_BINARY_DIR}/generated/build_version.cc)
set(quillon_version_command ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE} -DOUTPUT=${QUILLON_VERSION_SOURCE}
    -P ${CMAKE_CURRENT_LIST_DIR}/write_version_source.cmake)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
execute_process(COMMAND ${quillon_version_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(quillon_version_source
  COMMAND ${quillon_version_command}
  BYPRODUCTS ${QUILLON_VERSION_SOURCE}
  VERBATIM)
add_library(quillon_version STATIC ${PROJECT_SOURCE_DIR}/src/version/version.cc ${QUILLON_VERSION_SOURCE})
target_include_directories(quillon_version PUBLIC ${PROJECT_SOURCE_DIR}/src)
add_dependencies(quillon_version quillon_version_source)
