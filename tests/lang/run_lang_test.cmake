# Runs zia on one source file and compares what it writes with the expected output file: standard output
# first, then standard error. Called as cmake -DZIA=... -DSRC=... -DEXPECTED=... -P run_lang_test.cmake
# Libraries of the tests are found through the search path, in lib/ beside the sources.
get_filename_component(dir ${SRC} DIRECTORY)
execute_process(COMMAND ${ZIA} --path ${dir}/lib ${SRC} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(actual "${out}${err}")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output of ${SRC} differs (exit status ${rc})\n--- expected\n${expected}\n--- actual\n${actual}")
endif()
