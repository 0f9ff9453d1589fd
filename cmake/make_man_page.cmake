# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, the man page of PROGRAM, with help2man (run as `cmake -P` by the build),
# with the help2man include sections of the file INCLUDE, if given; with GZIP, the gzip
# program, also OUTPUT.gz, compressed without a name or time stamp so that it is the same
# at every build.
# The help of every subcommand that `PROGRAM --help` lists under "Subcommands:" becomes a
# section of its own. The page is written to a temporary name and renamed, so a failed run
# leaves no page behind and the next build tries again.
set(scratch "${OUTPUT}.tmp")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")

# Help text as roff that prints it as it is.
function(append_verbatim variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} "${${variable}}.nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

set(extra "")
if(INCLUDE)
  file(READ "${INCLUDE}" extra)
endif()
execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_QUIET)
if(status EQUAL 0 AND help MATCHES "\nSubcommands:\n((  [^\n]*\n)+)")
  string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" subcommands "${CMAKE_MATCH_1}")
  string(APPEND extra "[SUBCOMMANDS]\n")
  foreach(subcommand IN LISTS subcommands)
    string(STRIP "${subcommand}" subcommand)
    execute_process(COMMAND "${PROGRAM}" ${subcommand} --help
      RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NAME} ${subcommand} --help failed")
    endif()
    string(APPEND extra ".SS \"${NAME} ${subcommand}\"\n")
    append_verbatim(extra "${text}")
  endforeach()
endif()
string(APPEND extra "[SEE ALSO]\n")
if(NOT NAME STREQUAL "quillon")
  string(APPEND extra ".BR quillon (1);\n")
endif()
string(APPEND extra "README.md and docs/ in the quillon sources.\n")
file(WRITE "${OUTPUT}.include" "${extra}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${DESCRIPTION}" "--include=${OUTPUT}.include"
          "--output=${scratch}" "${PROGRAM}"
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
file(REMOVE "${OUTPUT}.include")
if(NOT status EQUAL 0)
  file(REMOVE "${scratch}")
  message(FATAL_ERROR "help2man could not make the man page of ${NAME}: ${errors}")
endif()
if(GZIP)
  execute_process(COMMAND "${GZIP}" -9nc "${scratch}" OUTPUT_FILE "${OUTPUT}.gz.tmp"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${scratch}" "${OUTPUT}.gz.tmp")
    message(FATAL_ERROR "gzip could not compress the man page of ${NAME}")
  endif()
  file(RENAME "${OUTPUT}.gz.tmp" "${OUTPUT}.gz")
endif()
file(RENAME "${scratch}" "${OUTPUT}")
