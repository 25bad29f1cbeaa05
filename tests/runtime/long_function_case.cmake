# A document whose one function has STATEMENTS statements, written by tv_writestate (which checks the state by
# restoring it) and drawn by tv_render_png: both succeed, print nothing on standard error (no limit is
# reached), and the restore handler gives the function's value.
#   cmake -DWRITER=... -DRENDER=... -DOUT_DIR=... -DSTATEMENTS=n -DEXPECT=value [-DMAX_BYTES=n] -P long_function_case.cmake
set(doc "${OUT_DIR}/long_function_${STATEMENTS}.tv")
# Statement k multiplies by k mod 7: whole runs of 7, then the rest of one.
set(run "")
foreach(k RANGE 0 6)
  string(APPEND run "  r = r + a * ${k};\n")
endforeach()
math(EXPR runs "(${STATEMENTS} - 1) / 7")
math(EXPR rest "(${STATEMENTS} - 1) % 7")
string(REPEAT "${run}" ${runs} body)
if(rest GREATER 0)
  math(EXPR last "${rest} - 1")
  foreach(k RANGE 0 ${last})
    string(APPEND body "  r = r + a * ${k};\n")
  endforeach()
endif()
file(WRITE "${doc}" "title \"Long\"\nvariable x\nfunctions {@\nfunction r = big(a)\n  r = 0;\n${body}end\n@}\n"
                    "init x = big(1)\nrestore disp(big(2))\nfigure \"Long\"\ndraw plot(1:3, [1 x 3])\n")

# With MAX_BYTES, tv_writestate's block may not grow past it: the tool refuses the document naming the cap and the
# option that raises it, whether the load or the check of the written state ran out of room, and nothing else.
if(DEFINED MAX_BYTES)
  execute_process(COMMAND ${WRITER} "${doc}" "${OUT_DIR}/long_function_${STATEMENTS}_capped.state"
                          --max-bytes ${MAX_BYTES} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The runtime's line of the memory error, bare: no file, function or line named.
  string(REGEX REPLACE "^[A-Z][A-Za-z ]*\n" "" rest "${err}")
  set(said "^tv_writestate: [^\n]*: Not enough memory under the memory cap of ${MAX_BYTES} bytes \\([^\n]*\\); ")
  if(NOT status EQUAL 1 OR NOT rest MATCHES "${said}--max-bytes raises the cap\n$")
    message(FATAL_ERROR "tv_writestate: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
  endif()
  return()
endif()
execute_process(COMMAND ${WRITER} "${doc}" "${OUT_DIR}/long_function_${STATEMENTS}.state"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "^ +${EXPECT}\n[^\n]*\\.state: [0-9]+ bytes, 1 instance")
  message(FATAL_ERROR "tv_writestate: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
execute_process(COMMAND ${RENDER} "${doc}" "${OUT_DIR}/long_function_${STATEMENTS}.png" 320x240
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Qt's own line about the session's runtime folder is the environment's, not the document's.
string(REGEX REPLACE "QStandardPaths: [^\n]*\n?" "" err "${err}")
string(STRIP "${err}" err)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT EXISTS "${OUT_DIR}/long_function_${STATEMENTS}.png")
  message(FATAL_ERROR "tv_render_png: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
