# Fuzz targets of the readers of outside files and messages, one per reader, in <folder>/fuzz/.
# Each target is one source file (several targets may share one, told apart by DEFINES) that defines the libFuzzer entry LLVMFuzzerTestOneInput (and,
# where the reader needs its modules set up, LLVMFuzzerInitialize) and has its seed corpus in
# <folder>/fuzz/corpus/<name>/.
#
# -DQG_FUZZ=ON under clang builds the libFuzzer executable <name> (address and undefined
# sanitizers, the whole build instrumented for coverage). With the tests on, every build also
# compiles each target's entry under a name of its own into the one replay executable
# qg_fuzz_replay (qg_fuzz_replay_all, after the last target), and the CTest Fuzz.<name> replays
# the committed corpus through it in a process of its own, so that an input once found stays
# mended. One executable for every target: a link per target cost more than all the replays.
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
    add_library(${name}_entry OBJECT ${F_SOURCE})
    qg_warnings(${name}_entry)
    qg_test_flags(${name}_entry)
    target_link_libraries(${name}_entry PRIVATE ${F_LIBS})
    target_compile_definitions(${name}_entry PRIVATE ${F_DEFINES} QG_FUZZ_REPLAY_ALL
                               LLVMFuzzerTestOneInput=QgFuzzOne_${name}
                               LLVMFuzzerInitialize=QgFuzzInit_${name})
    set_property(GLOBAL APPEND PROPERTY QG_FUZZ_REPLAYS ${name})
    set_property(GLOBAL APPEND PROPERTY QG_FUZZ_REPLAY_LIBS ${F_LIBS})
    add_test(NAME Fuzz.${name} COMMAND qg_fuzz_replay ${name} ${corpus})
    set_tests_properties(Fuzz.${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
  endif()
endfunction()

# The replay executable of every target above: the replay main and a table of the entries.
function(qg_fuzz_replay_all)
  get_property(names GLOBAL PROPERTY QG_FUZZ_REPLAYS)
  get_property(libs GLOBAL PROPERTY QG_FUZZ_REPLAY_LIBS)
  if(NOT QG_TESTS OR NOT names)
    return()
  endif()
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS names)
    string(APPEND declarations "extern \"C\" int QgFuzzOne_${name}(const uint8_t*, size_t);\n"
           "extern \"C\" __attribute__((weak)) int QgFuzzInit_${name}(int*, char***);\n")
    string(APPEND rows "    {\"${name}\", QgFuzzOne_${name}, QgFuzzInit_${name}},\n")
  endforeach()
  set(table ${CMAKE_BINARY_DIR}/fuzz-replay/FuzzReplayTable.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT
"// Made by cmake/QgFuzz.cmake: the entry of every fuzz target, by the target's name.
#include \"cmake/FuzzReplayTable.h\"

@declarations@
const FuzzReplayTarget kFuzzReplayTargets[] = {
@rows@    {nullptr, nullptr, nullptr},
};
" @ONLY)
  add_executable(qg_fuzz_replay ${QG_ROOT}/cmake/FuzzReplayMain.cpp ${table})
  qg_warnings(qg_fuzz_replay)
  qg_test_flags(qg_fuzz_replay)
  target_include_directories(qg_fuzz_replay PRIVATE ${QG_ROOT})
  foreach(name IN LISTS names)
    target_link_libraries(qg_fuzz_replay PRIVATE ${name}_entry)
  endforeach()
  list(REMOVE_DUPLICATES libs)
  target_link_libraries(qg_fuzz_replay PRIVATE ${libs})
endfunction()
