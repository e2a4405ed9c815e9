# The include graph check on small trees written here: each case a tree, a graph, and the
# places the check must name (none: it must pass). Run as a script:
#   cmake -DSCRATCH=<empty folder to write in> -P IncludeGraphCheckTest.cmake
cmake_minimum_required(VERSION 3.16)
get_filename_component(check "${CMAKE_CURRENT_LIST_DIR}/../IncludeGraphCheck.cmake" ABSOLUTE)
if(NOT SCRATCH)
  message(FATAL_ERROR "SCRATCH is not given")
endif()

set(failed 0)
set(amp_layers "lo:|mid:lo|hi:lo,mid")

# check_case(<name> FILES <path> <text>... ARGS <-D...>... [NAMES <file:line>...])
function(check_case name)
  cmake_parse_arguments(C "" "" "FILES;ARGS;NAMES" ${ARGN})
  set(root "${SCRATCH}/${name}")
  file(REMOVE_RECURSE "${root}")
  list(LENGTH C_FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET C_FILES ${i} path)
    list(GET C_FILES ${j} text)
    file(WRITE "${root}/${path}" "${text}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} ${C_ARGS} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  set(wrong)
  if(C_NAMES AND rc EQUAL 0)
    list(APPEND wrong "passed, but should have failed")
  elseif(NOT C_NAMES AND NOT rc EQUAL 0)
    list(APPEND wrong "failed, but should have passed")
  endif()
  foreach(place IN LISTS C_NAMES)
    string(FIND "${said}" "${place}: includes" at)
    if(at LESS 0)
      list(APPEND wrong "does not name ${place}")
    endif()
  endforeach()
  # Exactly the places expected, no more.
  string(REGEX MATCHALL "[^\n]+: includes " named "${said}")
  list(LENGTH named count)
  list(LENGTH C_NAMES expected)
  if(NOT count EQUAL expected)
    list(APPEND wrong "names ${count} places, not ${expected}")
  endif()
  if(wrong)
    list(JOIN wrong "; " why)
    message("FAILED ${name}: ${why}\n${said}")
    set(failed 1 PARENT_SCOPE)
  else()
    message("ok ${name}")
  endif()
endfunction()

set(amp_args -DBASE=amp -DTOP=top "-DLAYERS=${amp_layers}")

# Down the graph, in every form the compiler takes, and what lies outside the folder.
check_case(downward_includes_pass
  FILES amp/lo/Lo.h "#pragma once"
        amp/mid/Mid.h "#include \"amp/lo/Lo.h\""
        amp/hi/Hi.cpp "#include <amp/mid/Mid.h>\n  #  include \"../lo/Lo.h\"\n#include \"Hi.h\"\n#include <vector>\n#include <QtCore/QString>\n#include \"base/Other.h\""
        amp/hi/Hi.h "#pragma once"
        amp/Top.h "#include \"amp/hi/Hi.h\""
  ARGS ${amp_args})

# Up the graph, quoted, in angle brackets with spaces, by a relative path, and to the top.
check_case(upward_includes_fail_at_their_lines
  FILES amp/lo/Lo.cpp "// the model\n#include \"amp/lo/Lo.h\"\n#include \"amp/mid/Mid.h\""
        amp/lo/Lo.h "#pragma once\n#  include <amp/hi/Hi.h>"
        amp/mid/Mid.cpp "#include \"Mid.h\"\n\n#include \"../hi/Hi.h\""
        amp/mid/Mid.h "#include \"amp/Top.h\""
        amp/hi/Hi.h "#pragma once"
        amp/Top.h "#pragma once"
  ARGS ${amp_args}
  NAMES amp/lo/Lo.cpp:3 amp/lo/Lo.h:2 amp/mid/Mid.cpp:3 amp/mid/Mid.h:1)

# What a layer's tests may use beyond its library, and only its tests.
check_case(tests_reach_only_as_far_as_their_graph
  FILES amp/lo/tests/LoTest.cpp "#include \"amp/hi/Hi.h\"\n#include \"amp/mid/Mid.h\""
        amp/lo/Lo.cpp "#include \"amp/hi/Hi.h\""
        amp/mid/Mid.h "#pragma once"
        amp/hi/Hi.h "#pragma once"
  ARGS ${amp_args} "-DTEST_LAYERS=lo:hi"
  NAMES amp/lo/tests/LoTest.cpp:2 amp/lo/Lo.cpp:1)

# A whole tree in order: a folder includes only the ones before it; other folders are not in it.
check_case(a_tree_of_folders_in_order
  FILES base/Base.h "#pragma once\n#include \"cmake/Helper.h\""
        trees/Tree.h "#include \"base/Base.h\""
        base/tests/BaseTest.cpp "#include \"trees/Tree.h\""
        cmake/Helper.h "#pragma once"
  ARGS "-DLAYERS=base:|trees:base"
  NAMES base/tests/BaseTest.cpp:1)

if(failed)
  message(FATAL_ERROR "the include graph check missed a case")
endif()
