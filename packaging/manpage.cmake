# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the gzipped manual page from the program's usage text:
#   cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=....1 -DPROJECT_VERSION=... -P manpage.cmake
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE USAGE RESULT_VARIABLE Status)
if(NOT Status EQUAL 0 OR USAGE STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help gave no usage text (status ${Status})")
endif()
# Roff: a backslash is \e, an option's dash a minus sign (so it copies as typed),
# and a line may not start with a control character.
string(REPLACE "\\" "\\e" USAGE "${USAGE}")
string(REPLACE "-" "\\-" USAGE "${USAGE}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" USAGE "${USAGE}")
string(REGEX REPLACE "\n$" "" USAGE "${USAGE}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
# gzip -n: no name or time stamp, so the package's bytes do not change between builds.
execute_process(COMMAND gzip -9nf "${OUTPUT}" RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
