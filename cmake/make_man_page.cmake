# Writes OUTPUT, the man page of PROGRAM, with help2man (run as `cmake -P` by the build).
# The page is written to a temporary name and renamed, so a failed run leaves no page
# behind and the next build tries again.
set(scratch "${OUTPUT}.tmp")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${DESCRIPTION}" "--output=${scratch}" "${PROGRAM}"
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  if(NOT HELP_MAY_FAIL)
    file(REMOVE "${scratch}")
    message(FATAL_ERROR "help2man could not make the man page of ${NAME}: ${errors}")
  endif()
  # The program has no --help yet: a page that names it and points at the README.
  message(WARNING "help2man could not run ${NAME} --help; writing a short man page")
  string(TOUPPER "${NAME}" title)
  file(WRITE "${scratch}" ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n"
    ".SH NAME\n${NAME} \\- ${DESCRIPTION}\n"
    ".SH DESCRIPTION\nSee README.md in the sources for the command line and the file formats.\n")
endif()
file(RENAME "${scratch}" "${OUTPUT}")
