# A document of COUNT small functions of one SHAPE, written by tv_writestate (which checks the state by
# restoring it) and drawn by tv_render_png. The init handler and the restore handler print the same sum of
# calls; both tools succeed and print EXPECT, the writer twice (its run, then the restore). With REFUSE set,
# both tools refuse the document instead, exit status 1, every line of standard error naming REFUSE.
#   cmake -DWRITER=... -DRENDER=... -DOUT_DIR=... -DSHAPE=line|locals|blocks -DCOUNT=n [-DEXPECT=value]
#         [-DREFUSE=message] -P many_functions_case.cmake
# Shapes: line, "y = x + k" in one block; locals, two outputs and four variables each; blocks, blocks of 500
# functions, each function calling the one before it within its hundred.
set(base "${OUT_DIR}/many_functions_${SHAPE}_${COUNT}")
# The text goes to the file a hundred functions at a time: a variable grown by every function is copied whole
# each time.
file(WRITE "${base}.tv" "title \"Many\"\nvariable x\n")
set(text "")
foreach(k RANGE 1 ${COUNT})
  math(EXPR within "(${k} - 1) % 100")
  math(EXPR previous "${k} - 1")
  if(SHAPE STREQUAL "line")
    if(k EQUAL 1)
      string(APPEND text "functions {@\n")
    endif()
    string(APPEND text "function y = f${k}(x)\n  y = x + ${k};\nend\n")
    set(sum "f1(1) + f${COUNT}(1)")
  elseif(SHAPE STREQUAL "locals")
    if(k EQUAL 1)
      string(APPEND text "functions {@\n")
    endif()
    string(APPEND text "function [s, d] = g${k}(x)\n  a = x * 2;\n  b = a - ${k};\n  s = a + b;\n  d = s - x;\nend\n")
    set(sum "g1(1) + g${COUNT}(1)")
  elseif(SHAPE STREQUAL "blocks")
    math(EXPR first "(${k} - 1) % 500")
    if(first EQUAL 0)
      string(APPEND text "functions {@\n")
    endif()
    if(within EQUAL 0)
      string(APPEND text "function y = h${k}(x)\n  y = x + 1;\nend\n")
    else()
      string(APPEND text "function y = h${k}(x)\n  y = h${previous}(x) + 1;\nend\n")
    endif()
    math(EXPR last "${k} % 500")
    if(last EQUAL 0 AND k LESS COUNT)
      string(APPEND text "@}\n")
    endif()
    set(sum "h1(0) + h${COUNT}(0)")
  else()
    message(FATAL_ERROR "unknown shape ${SHAPE}")
  endif()
  if(within EQUAL 99 OR k EQUAL COUNT)
    file(APPEND "${base}.tv" "${text}")
    set(text "")
  endif()
endforeach()
file(APPEND "${base}.tv" "@}\ninit x = ${sum}\ninit fprintf('VALUE %d\\n', x)\nrestore fprintf('VALUE %d\\n', ${sum})\n")

file(REMOVE "${base}.state")
execute_process(COMMAND ${WRITER} "${base}.tv" "${base}.state" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
# Standard error less its lines that name REFUSE: empty when the refusal names nothing else.
function(other_lines err out)
  string(REGEX REPLACE "[^\n]*${REFUSE}[^\n]*\n?" "" rest "${err}")
  string(STRIP "${rest}" rest)
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

if(DEFINED REFUSE)
  other_lines("${err}" rest)
  if(NOT status EQUAL 1 OR NOT err MATCHES "${REFUSE}" OR NOT rest STREQUAL "" OR EXISTS "${base}.state")
    message(FATAL_ERROR "tv_writestate: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
  endif()
elseif(NOT status EQUAL 0 OR NOT err STREQUAL ""
       OR NOT out MATCHES "^VALUE ${EXPECT}\nVALUE ${EXPECT}\n[^\n]*\\.state: [0-9]+ bytes, 1 instance")
  message(FATAL_ERROR "tv_writestate: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
execute_process(COMMAND ${RENDER} "${base}.tv" "${base}.png" 64x48 RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
# Qt's own line about the session's runtime folder is the environment's, not the document's.
string(REGEX REPLACE "QStandardPaths: [^\n]*\n?" "" err "${err}")
string(STRIP "${err}" err)
if(DEFINED REFUSE)
  other_lines("${err}" rest)
  if(NOT status EQUAL 1 OR NOT err MATCHES "${REFUSE}" OR NOT rest STREQUAL "")
    message(FATAL_ERROR "tv_render_png: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
  endif()
elseif(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "VALUE ${EXPECT}\n")
  message(FATAL_ERROR "tv_render_png: exit status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
