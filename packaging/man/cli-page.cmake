# Writes the manual page of korvane-cli from what the program prints for --version and
# --help, followed by the sections the help has no room for.
#   cmake -DPROGRAM=... -DAWK=... -DSUMMARY=... -DDATE=... -DTAIL=... -DOUT=... -P cli-page.cmake
get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
get_filename_component(name ${PROGRAM} NAME_WE)

execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version_line RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version_line MATCHES "^${name} ([0-9][0-9.]*)$")
  message(FATAL_ERROR "${PROGRAM} --version printed '${version_line}' (status ${rc})")
endif()
set(version ${CMAKE_MATCH_1})

execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUT}.help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with status ${rc}")
endif()
execute_process(COMMAND ${AWK} -v name=${name} -v summary=${SUMMARY} -f ${here}/help2roff.awk
                        ${OUT}.help
                OUTPUT_VARIABLE body RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2roff.awk failed on the help of ${PROGRAM}")
endif()
string(TOUPPER ${name} title)
file(READ ${TAIL} tail)
file(WRITE ${OUT}.tmp
     ".TH ${title} 1 \"${DATE}\" \"${name} ${version}\" \"User Commands\"\n${body}${tail}")
file(RENAME ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.help)
