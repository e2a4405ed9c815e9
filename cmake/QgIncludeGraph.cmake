# Include graphs the build enforces: a CTest test reads every #include of a set of folders and
# fails on one the graph does not allow (cmake/IncludeGraphCheck.cmake says how it reads them).

# qg_ordered_layers(<out> <folder>...): the graph in which each folder may include the ones
# before it.
function(qg_ordered_layers out)
  set(graph)
  set(below)
  foreach(folder IN LISTS ARGN)
    list(JOIN below "," allowed)
    list(APPEND graph "${folder}:${allowed}")
    list(APPEND below ${folder})
  endforeach()
  set(${out} ${graph} PARENT_SCOPE)
endfunction()

# qg_include_graph_test(<test> LAYERS <name:allowed,...>... [BASE <folder>]
#                       [TEST_LAYERS <name:allowed,...>...] [TOP <name>])
function(qg_include_graph_test test)
  cmake_parse_arguments(G "" "BASE;TOP" "LAYERS;TEST_LAYERS" ${ARGN})
  list(JOIN G_LAYERS "|" layers)
  set(args -DROOT=${QG_ROOT} "-DLAYERS=${layers}")
  if(G_BASE)
    list(APPEND args -DBASE=${G_BASE})
  endif()
  if(G_TEST_LAYERS)
    list(JOIN G_TEST_LAYERS "|" test_layers)
    list(APPEND args "-DTEST_LAYERS=${test_layers}")
  endif()
  if(G_TOP)
    list(APPEND args -DTOP=${G_TOP})
  endif()
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} ${args} -P ${QG_ROOT}/cmake/IncludeGraphCheck.cmake)
  set_tests_properties(${test} PROPERTIES TIMEOUT 60)
endfunction()
