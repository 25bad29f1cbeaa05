# A document whose init, make, draw and restore handlers each append a line to a file, print it, then make a value
# of ELEMENTS doubles (inside `try` with GUARDED), run by tv_writestate under a cap of MAX_BYTES (it checks the
# state by restoring it) and drawn by tv_render_png. Each handler's line is written and printed once per run;
# with MADE the value is made in every handler, else (past the cap) `try` catches the shortfall.
#   cmake -DWRITER=... -DRENDER=... -DOUT_DIR=... -DELEMENTS=n -DMAX_BYTES=n -DGUARDED=0|1 -DMADE=0|1
#         -P handler_memory_case.cmake
cmake_policy(SET CMP0054 NEW)
set(name "handler_memory_${ELEMENTS}_${GUARDED}")
set(doc "${OUT_DIR}/${name}.tv")
set(log "${OUT_DIR}/${name}.log")
if(GUARDED)
  set(body "  try\n    x = zeros(1, n); r = numel(x);\n  catch e\n    r = -1; fprintf('caught %s\\n', tag);\n  end\n")
else()
  set(body "  x = zeros(1, n); r = numel(x);\n")
endif()
file(WRITE "${doc}"
     "title \"Once\"\nvariable a, m\nfunctions {@\nfunction r = work(tag, n)\n"
     "  fd = fopen('${log}', 'a'); fprintf(fd, '%s\\n', tag); fclose(fd);\n"
     "  fprintf('%s\\n', tag);\n${body}  fprintf('made %s %d\\n', tag, r);\nend\n@}\n"
     "init a = work('init', ${ELEMENTS})\nmake m = work('make', ${ELEMENTS})\n"
     "restore work('restore', ${ELEMENTS})\nfigure \"F\"\ndraw plot(1, m + work('draw', ${ELEMENTS}))\n")
if(MADE)
  set(result "${ELEMENTS}")
else()
  set(result "-1")
endif()

# Every line of `text` equal to `line`, counted.
function(count_lines text line out)
  string(REPLACE "\n" ";" lines "${text}")
  set(n 0)
  foreach(l IN LISTS lines)
    if(l STREQUAL "${line}")
      math(EXPR n "${n} + 1")
    endif()
  endforeach()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# Each tag's line: in the file and on standard output as often as its handler ran, each run with its value.
function(check tool out tags)
  file(READ "${log}" written)
  foreach(tag IN LISTS tags)
    count_lines("${written}" "${tag}" inFile)
    count_lines("${out}" "${tag}" printed)
    count_lines("${out}" "made ${tag} ${result}" made)
    if(inFile LESS 1 OR NOT inFile EQUAL printed OR NOT made EQUAL printed)
      message(FATAL_ERROR "${tool}: ${tag} written ${inFile}, printed ${printed}, made ${made}\n${out}")
    endif()
  endforeach()
  foreach(tag init make restore)
    count_lines("${written}" "${tag}" inFile)
    if(inFile GREATER 1)
      message(FATAL_ERROR "${tool}: ${tag} written ${inFile} times\n${out}")
    endif()
  endforeach()
endfunction()

file(REMOVE "${log}")
execute_process(COMMAND ${WRITER} "${doc}" "${OUT_DIR}/${name}.state" --max-bytes ${MAX_BYTES}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "tv_writestate: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
check(tv_writestate "${out}" "init;make;draw;restore")

file(REMOVE "${log}")
execute_process(COMMAND ${RENDER} "${doc}" "${OUT_DIR}/${name}.png" 160x120
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "QStandardPaths: [^\n]*\n?" "" err "${err}")
string(STRIP "${err}" err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "tv_render_png: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
# tv_render_png grows up to the machine's memory: every value is made there.
set(result "${ELEMENTS}")
check(tv_render_png "${out}" "init;make;draw")
