# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT, the Debian changelog of the package (gzip-compressed with GZIP, the gzip
# program), from INPUT, CHANGELOG.md: one entry per released section "## [X.Y.Z] -
# YYYY-MM-DD", newest first, each of its "- " items a "  * " item wrapped at 79 columns,
# signed by MAINTAINER on the section's date. Debian wants every entry later than the one
# below it, so the releases of one day are signed a second apart, the first at midnight
# UTC. The Unreleased section is left out; the
# newest released section must be VERSION, the project's version, so that the package,
# its changelog and CHANGELOG.md agree.
# Usage: cmake -DINPUT=CHANGELOG.md -DVERSION=0.4.0 -DMAINTAINER="Name <address>"
#        -DGZIP=/usr/bin/gzip -DOUTPUT=changelog.gz -P write_debian_changelog.cmake
cmake_policy(VERSION 3.25)

# "Tue, 22 Dec 2026 00:00:SS +0000" for the date "2026-12-22" and SECOND, SS (Sakamoto's
# weekday rule).
function(rfc2822_date variable date second)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${date}")
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} weekday_name)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${index} month_name)
  set(day "${CMAKE_MATCH_3}")
  if(second GREATER 59)
    message(FATAL_ERROR "more than 60 releases on ${date}")
  endif()
  string(LENGTH "${second}" digits)
  if(digits EQUAL 1)
    set(second "0${second}")
  endif()
  set(${variable} "${weekday_name}, ${day} ${month_name} ${year} 00:00:${second} +0000" PARENT_SCOPE)
endfunction()

# Appends to `variable` the item `text` as "  * " lines of at most 79 columns.
function(append_item variable text)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(out "${${variable}}")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 79 AND NOT line STREQUAL "  *" AND NOT line STREQUAL "   ")
      string(APPEND out "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  set(${variable} "${out}${line}\n" PARENT_SCOPE)
endfunction()

# Appends the entry of `version` released on `date`, as its day's release number `nth`
# from 0 (the oldest), with its items.
function(append_entry variable version date nth items)
  if(items STREQUAL "")
    set(items "  * Release ${version}.\n")
  endif()
  rfc2822_date(when "${date}" "${nth}")
  set(${variable} "${${variable}}quillon (${version}) unstable; urgency=medium\n\n${items}\n -- ${MAINTAINER}  ${when}\n\n" PARENT_SCOPE)
endfunction()

# CMake lists split at ';' and keep the text between '[' and ']' together: those
# characters stand in for themselves as @S@, @L@ and @R@ until the text is written.
file(READ "${INPUT}" content)
string(REPLACE ";" "@S@" content "${content}")
string(REPLACE "[" "@L@" content "${content}")
string(REPLACE "]" "@R@" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
# The released sections, newest first: versions, dates and items_<i>, the entry's items.
set(versions "")
set(dates "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^## @L@([0-9]+\\.[0-9]+\\.[0-9]+)@R@ - ([0-9]+-[0-9]+-[0-9]+)$")
    list(APPEND versions "${CMAKE_MATCH_1}")
    list(APPEND dates "${CMAKE_MATCH_2}")
    set(items_${count} "")
    set(current ${count})
    math(EXPR count "${count} + 1")
  elseif(line STREQUAL "## @L@Unreleased@R@")
    set(current "")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "${INPUT}: not a version heading: ${line}")
  elseif(NOT current STREQUAL "" AND line MATCHES "^- (.*)$")
    append_item(items_${current} "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no released version")
endif()
list(GET versions 0 newest)
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${INPUT}: the newest release is ${newest}, the project's version ${VERSION}")
endif()

set(text "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET versions ${i} version)
  list(GET dates ${i} date)
  set(nth 0)  # the releases of the same day below this one
  if(i LESS last)
    math(EXPR next "${i} + 1")
    foreach(j RANGE ${next} ${last})
      list(GET dates ${j} other)
      if(other STREQUAL date)
        math(EXPR nth "${nth} + 1")
      endif()
    endforeach()
  endif()
  append_entry(text "${version}" "${date}" "${nth}" "${items_${i}}")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" text "${text}")
string(REPLACE "@S@" ";" text "${text}")
string(REPLACE "@L@" "[" text "${text}")
string(REPLACE "@R@" "]" text "${text}")

file(WRITE "${OUTPUT}.text" "${text}")
execute_process(COMMAND "${GZIP}" -9nc "${OUTPUT}.text" OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.text")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
