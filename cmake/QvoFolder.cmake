# One source folder = one static library qvo_<name> (a nested folder a/b gives qvo_a_b); its *_test.cpp
# files form one GoogleTest program registered with CTest. A folder links only the folders it names in
# DEPS (and what those link), all of them lower in the order of QVO_FOLDERS; scripts/check-layers holds
# every #include to the same rule. Sources named *_test_support.cpp are test helpers: they form the
# library qvo_<name>_testing, which the folder's own test program links, and which a higher folder's
# test program may take through TEST_DEPS.

add_library(qvo_all INTERFACE)

function(qvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Test code (the *_test.cpp and *_test_support.cpp files, tests/) is mostly GoogleTest macro expansion: its
# optimisation costs more build time (about 40% of its compile time) than it saves when the tests run, so it
# compiles without; the libraries under test keep the build type's optimisation.
# Its debug information costs another third of its compile time in the default (RelWithDebInfo) build and
# slows every link; the libraries under test keep theirs, and the debug and sanitizer presets keep the test
# code's too.
option(QVO_OPTIMIZE_TESTS "Compile test code with the build type's optimisation" OFF)
option(QVO_TEST_DEBUG_INFO "Compile test code with debug information in the RelWithDebInfo build" OFF)
# A test source is compiled as part of a combined unit, where GCC takes it for a header and warns about a
# test class deriving from a fixture of the source's anonymous namespace: both are the source's own.
function(qvo_test_code target)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(NOT QVO_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0>)
  endif()
  if(NOT QVO_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g0>)
  endif()
endfunction()

# The test framework's headers are most of a test file's compile time: every test program takes them from
# one precompiled header, made once (ccache caches such compiles only with the sloppiness set below).
option(QVO_TEST_PCH "Compile test code with one precompiled header of the test framework" ON)
if(QVO_BUILD_TESTS AND QVO_TEST_PCH)
  add_library(qvo_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(qvo_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_compile_options(qvo_test_pch PRIVATE -Wall -Wextra)
  qvo_test_code(qvo_test_pch)
  target_precompile_headers(qvo_test_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
endif()
function(qvo_test_pch target)
  if(TARGET qvo_test_pch)
    target_precompile_headers(${target} REUSE_FROM qvo_test_pch)
  endif()
endfunction()

function(qvo_library_name folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} qvo_${name} PARENT_SCOPE)
endfunction()

# qvo_folder(<folder> [DEPS <folders>...] [LIBS <system libs>...] [TEST_DEPS <folders with testing libs>...])
function(qvo_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test_support.cpp)
  foreach(list IN ITEMS tests support)
    if(${list})
      list(REMOVE_ITEM sources ${${list}})
    endif()
  endforeach()
  if(NOT sources)
    # a folder with headers only so far still yields a library target
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  qvo_library_name(${folder} lib)
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC Threads::Threads ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPS)
    qvo_library_name(${dep} dep_lib)
    target_link_libraries(${lib} PUBLIC ${dep_lib})
  endforeach()
  qvo_warnings(${lib})
  target_link_libraries(qvo_all INTERFACE ${lib})

  if(QVO_BUILD_TESTS AND support)
    add_library(${lib}_testing STATIC ${support})
    target_link_libraries(${lib}_testing PUBLIC ${lib} GTest::gtest)
    qvo_warnings(${lib}_testing)
    qvo_test_code(${lib}_testing)
    qvo_test_pch(${lib}_testing)
  endif()

  if(QVO_BUILD_TESTS AND tests)
    string(REPLACE "/" "_" test_program "${folder}_test")
    add_executable(${test_program} ${tests})
    target_link_libraries(${test_program} PRIVATE ${lib} GTest::gmock GTest::gtest_main)
    if(support)
      target_link_libraries(${test_program} PRIVATE ${lib}_testing)
    endif()
    foreach(dep IN LISTS ARG_TEST_DEPS)
      qvo_library_name(${dep} dep_lib)
      target_link_libraries(${test_program} PRIVATE ${dep_lib}_testing)
    endforeach()
    qvo_warnings(${test_program})
    qvo_test_code(${test_program})
    qvo_test_pch(${test_program})
    # GjvChild.Run is the entry of a two-process test's child, not a test of its own.
    gtest_discover_tests(${test_program} DISCOVERY_MODE PRE_TEST TEST_FILTER "-GjvChild.*"
      PROPERTIES ENVIRONMENT "QVO_TEST_PROGRAM=${test_program}")
  endif()
endfunction()
