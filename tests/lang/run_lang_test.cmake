# Runs zia on one source file and compares what it writes with the expected output file: standard output
# first, then standard error. Called as cmake -DZIA=... -DSRC=... -DEXPECTED=... -P run_lang_test.cmake
# Libraries of the tests are found through the search path, in lib/ beside the sources. With -DOPT=N the
# file is compiled at optimisation level N; every level must give the same output. With -DNOLAPACK=1 zia runs
# without the runtime's standard table (--no-lapack).
get_filename_component(dir ${SRC} DIRECTORY)
set(opt_args)
if(DEFINED OPT)
  set(opt_args --opt ${OPT})
endif()
if(NOLAPACK)
  list(APPEND opt_args --no-lapack)
endif()
execute_process(COMMAND ${ZIA} ${opt_args} --path ${dir}/lib ${SRC} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
set(actual "${out}${err}")
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output of ${SRC} ${opt_args} differs (exit status ${rc})\n--- expected\n${expected}\n--- actual\n${actual}")
endif()
