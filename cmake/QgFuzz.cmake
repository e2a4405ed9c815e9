# Fuzz targets of the readers of outside files and messages, one per reader, in <folder>/fuzz/.
# Each target is one source file (several targets may share one, told apart by DEFINES) that defines the libFuzzer entry LLVMFuzzerTestOneInput (and,
# where the reader needs its modules set up, LLVMFuzzerInitialize) and has its seed corpus in
# <folder>/fuzz/corpus/<name>/.
#
# -DQG_FUZZ=ON under clang builds the libFuzzer executable <name> (address and undefined
# sanitizers, the whole build instrumented for coverage). With the tests on, every build also
# makes <name>_replay, the same entry under a plain main, and the CTest Fuzz.<name> replays the
# committed corpus through it, so that an input once found stays mended.
function(qg_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS;DEFINES" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(QG_FUZZ)
    add_executable(${name} ${F_SOURCE})
    qg_warnings(${name})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_definitions(${name} PRIVATE ${F_DEFINES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
  if(QG_TESTS)
    add_executable(${name}_replay ${F_SOURCE} ${QG_ROOT}/cmake/FuzzReplayMain.cpp)
    qg_warnings(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    target_compile_definitions(${name}_replay PRIVATE ${F_DEFINES})
    add_test(NAME Fuzz.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(Fuzz.${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
  endif()
endfunction()
