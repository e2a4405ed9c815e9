# Helpers shared by every folder: one library target per folder, its tests in
# <folder>/tests/, benchmarks in <folder>/bench/, fuzz targets in <folder>/fuzz/.

set(QG_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Warnings for our own code only (never for the system headers we include).
function(qg_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # Sanitizer instrumentation makes GCC's flow analysis report writes that cannot happen
  # (stringop-overflow in inlined Qt helpers): there warnings stay warnings. So they do in the
  # fuzz build, whose compiler (clang) has warnings of its own.
  if(QG_WERROR AND NOT QG_SANITIZE AND NOT QG_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A Qt library's files mostly parse the same few Qt headers with the same flags as every other
# Qt library's: the first library of each kind (Qt Core only, or with the widgets) precompiles
# them and the later ones reuse its header; building it costs about as much CPU as compiling a
# library's whole batch. A library whose flags or definitions differ from the first one's is
# told so by the compiler (the header is "not used because ...", an error with the warnings as
# errors): it then needs a header of its own.
function(qg_library_pch target kind)
  if(NOT QG_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QG_LIBRARY_PCH_${kind})
  if(owner AND QG_PCH_REUSE)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  target_precompile_headers(${target} PRIVATE <QtCore/QObject> <QtCore/QString>
                            <QtCore/QVector> <QtCore/QMap> <QtCore/QList>)
  if(kind STREQUAL "WIDGETS")
    target_precompile_headers(${target} PRIVATE <QtWidgets/QWidget>)
  endif()
  set_property(GLOBAL PROPERTY QG_LIBRARY_PCH_${kind} ${target})
endfunction()

# qg_module(<target> [SHARED|STATIC] [QT] [WIDGETS] [DEPS <targets...>] [SOURCES <files...>]
#           [TEST_DEPS <targets...>] [TEST_COST <n>])
# Without SOURCES the folder's own *.cpp files are the sources. QT turns on moc/rcc
# and links Qt Core (WIDGETS adds Gui, Widgets and PrintSupport) with a precompiled header.
function(qg_module target)
  cmake_parse_arguments(M "SHARED;STATIC;QT;WIDGETS" "TEST_COST" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  list(FILTER M_SOURCES EXCLUDE REGEX "\\.h$")
  set(have_sources ${M_SOURCES})
  if(NOT have_sources)
    # A folder whose modules have not arrived yet: an empty target others may link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QG_ROOT})
    if(M_DEPS)
      target_link_libraries(${target} INTERFACE ${M_DEPS})
    endif()
    return()
  endif()
  if(M_SHARED)
    add_library(${target} SHARED ${M_SOURCES})
  else()
    add_library(${target} STATIC ${M_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${QG_ROOT})
  qg_warnings(${target})
  qg_unity_library(${target} ${M_SOURCES})
  if(M_QT OR M_WIDGETS)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${target} PUBLIC Qt5::Core)
  endif()
  if(M_WIDGETS)
    target_link_libraries(${target} PUBLIC Qt5::Gui Qt5::Widgets Qt5::PrintSupport)
  endif()
  if(M_WIDGETS)
    qg_library_pch(${target} WIDGETS)
  elseif(M_QT)
    qg_library_pch(${target} CORE)
  endif()
  if(M_DEPS)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  endif()
  target_link_libraries(${target} PUBLIC Threads::Threads)
  qg_tests(${target} ${ARGN})
  qg_extras(${target})
endfunction()

# Test files are mostly GoogleTest's and Qt's headers and the code their macros expand to:
# compiling a few of them as one unit parses and instantiates that once per batch, not once
# per file. Names a test file keeps to itself must therefore differ between the files of a
# folder. Off for one target: set_target_properties(<exe> PROPERTIES UNITY_BUILD OFF).
function(qg_unity exe)
  if(QG_UNITY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QG_UNITY_BATCH})
    # A fixture in a file's anonymous namespace is the base of the TEST_F classes outside it;
    # GCC takes that for a header fault once the file is included in a batch.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# A library's files are batched too, but a file-scope "using namespace" reaches every file
# after it in its batch, where it makes names of two namespaces ambiguous. So files are
# batched only with files that open the same namespaces, QG_UNITY_BATCH at a time.
function(qg_unity_library target)
  if(NOT QG_UNITY)
    return()
  endif()
  set(count_keys "")
  foreach(src IN LISTS ARGN)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    # A file kept out of the batches takes no place in them.
    get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    file(STRINGS ${src} opened REGEX "^using namespace [A-Za-z0-9_:]+;")
    set(key "plain")
    foreach(line IN LISTS opened)
      string(REGEX MATCH "namespace ([A-Za-z0-9_:]+)" _ "${line}")
      string(REPLACE ":" "" name "${CMAKE_MATCH_1}")
      string(APPEND key "_${name}")
    endforeach()
    if(NOT DEFINED n_${key})
      set(n_${key} 0)
    endif()
    math(EXPR batch "${n_${key}} / ${QG_UNITY_BATCH}")
    math(EXPR n_${key} "${n_${key}} + 1")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Test code needs line tables for its failure traces, not the full debug information the
# libraries carry: generating that for the large test files costs a third of their compile time.
# It is not optimised: a test file is mostly expanded GoogleTest and Qt macros that run once,
# where the optimiser's passes are most of the compile time (a third of it even at -O1, measured
# with the precompiled header) and buy nothing, while the code under test is in the libraries,
# which keep the flags the program ships with. A simulation that a test executable compiles
# itself and that must keep a device's pace sets its own level (see qg_program_tests).
# QG_TEST_OPT sets the level (empty: the build type's).
set(QG_TEST_OPT "-O0" CACHE STRING "Optimisation of the test executables' own files (empty: the build type's)")
function(qg_test_flags exe)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${exe} PRIVATE -g1 ${QG_TEST_OPT})
  endif()
endfunction()

# Most of a test file's compile time is GoogleTest's and Qt's headers: the test executables
# parse them once. The first Qt test executable precompiles them and every later one reuses
# its header, since their flags are the same. The few without Qt differ in their flags (no
# -fPIC from Qt, or Qt only through a library), so each precompiles its own.
function(qg_test_pch exe)
  if(NOT QG_PCH)
    return()
  endif()
  if(NOT ARGV1 STREQUAL "QT")
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h>)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QG_TEST_PCH_QT)
  if(owner AND QG_PCH_REUSE)
    target_precompile_headers(${exe} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <QtCore/QObject> <QtCore/QString>
                              <QtCore/QVector> <QtCore/QMap> <QtCore/QList> <QtWidgets/QWidget>)
    set_property(GLOBAL PROPERTY QG_TEST_PCH_QT ${exe})
  endif()
endfunction()

# One test executable per folder from <folder>/tests/*.cpp; each GoogleTest case is one CTest test.
# Qt tests get a main that makes an offscreen QApplication.
function(qg_tests target)
  cmake_parse_arguments(M "SHARED;STATIC;QT;WIDGETS" "TEST_COST" "DEPS;SOURCES;TEST_DEPS" ${ARGN})
  if(NOT QG_TESTS)
    return()
  endif()
  file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h
                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.qrc)
  if(NOT tsrcs)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${tsrcs})
  qg_warnings(${exe})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${target} ${M_TEST_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  if(M_QT OR M_WIDGETS)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_sources(${exe} PRIVATE ${QG_ROOT}/cmake/QtTestMain.cpp)
    target_link_libraries(${exe} PRIVATE Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Test)
  else()
    target_link_libraries(${exe} PRIVATE GTest::gtest_main)
  endif()
  qg_test_flags(${exe})
  qg_unity(${exe})
  if(M_QT OR M_WIDGETS)
    qg_test_pch(${exe} QT)
  else()
    qg_test_pch(${exe})
  endif()
  # TEST_COST starts a folder's tests before those of the others: CTest starts the costliest
  # first, and a fresh build has no measured costs, so without it long tests that come late in
  # the list end a run on few cores alone.
  set(cost "")
  if(M_TEST_COST)
    set(cost COST ${M_TEST_COST})
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${QG_UNIT_TEST_TIMEOUT} ${cost})
endfunction()

# Benchmarks (<folder>/bench/*.cpp, one executable each). The fuzz targets have their own
# <folder>/fuzz/CMakeLists.txt (cmake/QgFuzz.cmake).
function(qg_extras target)
  if(QG_BENCH)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    foreach(src IN LISTS benches)
      get_filename_component(n ${src} NAME_WE)
      add_executable(${target}_bench_${n} ${src})
      target_link_libraries(${target}_bench_${n} PRIVATE ${target} benchmark::benchmark benchmark::benchmark_main)
    endforeach()
  endif()
endfunction()
