# One source folder = one static library qvo_<name> (a nested folder a/b gives qvo_a_b); its *_test.cpp
# files join the GoogleTest program of its band (the folder's first name), registered with CTest. A folder
# links only the folders it names in DEPS (and what those link), all of them lower in the order of
# QVO_FOLDERS; scripts/check-layers holds every #include to the same rule. Sources named *_test_support.cpp
# are test helpers: they form the library qvo_<name>_testing, which the band's test program links for the
# folder's tests, and which a higher folder's tests may take through TEST_DEPS.

add_library(qvo_all INTERFACE)
# The folders of src/flavour/tdm: the TDM forms, linked only into qvo-tdm.
add_library(qvo_flavour_tdm_forms INTERFACE)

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

# qvo_folder(<folder> [DEPS <folders>...] [LIBS <system libs>...] [TEST_DEPS <folders with testing libs>...]
#            [TEST_PROGRAM <name>])
# TEST_PROGRAM puts the folder's tests in the program <name>_test instead of its band's: for tests that
# define their own stand-in of a class which another folder of the band defines for real (the agent model's
# tests give ::Call the few members they need), since one program cannot hold both.
function(qvo_folder folder)
  cmake_parse_arguments(ARG "" "TEST_PROGRAM" "DEPS;LIBS;TEST_DEPS" ${ARGN})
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
  if(folder MATCHES "^flavour/tdm")
    target_link_libraries(qvo_flavour_tdm_forms INTERFACE ${lib})
  else()
    target_link_libraries(qvo_all INTERFACE ${lib})
  endif()

  if(QVO_BUILD_TESTS AND support)
    add_library(${lib}_testing STATIC ${support})
    target_link_libraries(${lib}_testing PUBLIC ${lib} GTest::gtest)
    qvo_warnings(${lib}_testing)
    qvo_test_code(${lib}_testing)
    qvo_test_pch(${lib}_testing)
  endif()

  if(QVO_BUILD_TESTS AND tests)
    # The folder's tests join its band's test program (qvo_band_test_programs).
    string(REGEX REPLACE "/.*" "" band "${folder}")
    if(ARG_TEST_PROGRAM)
      set(band ${ARG_TEST_PROGRAM})
    endif()
    set(links ${lib})
    if(support)
      list(APPEND links ${lib}_testing)
    endif()
    foreach(dep IN LISTS ARG_TEST_DEPS)
      qvo_library_name(${dep} dep_lib)
      list(APPEND links ${dep_lib}_testing)
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QVO_TEST_BANDS ${band})
    set_property(GLOBAL APPEND PROPERTY QVO_BAND_TESTS_${band} ${tests})
    set_property(GLOBAL APPEND PROPERTY QVO_BAND_TEST_LINKS_${band} ${links})
  endif()
endfunction()

# One GoogleTest program per band of src/ (build/<preset>/src/<band>_test), registered with CTest: the
# *_test.cpp files of all the band's folders, linked with their libraries and testing libraries. One program
# per band rather than per folder compiles the test framework's header and the band's own headers in a few
# combined units instead of one per folder, and links a dozen programs instead of a hundred and more. Names
# local to a test file (anonymous namespace, static) and test names must therefore be unique within the band.
function(qvo_band_test_programs)
  get_property(bands GLOBAL PROPERTY QVO_TEST_BANDS)
  list(REMOVE_DUPLICATES bands)
  foreach(band IN LISTS bands)
    get_property(tests GLOBAL PROPERTY QVO_BAND_TESTS_${band})
    get_property(links GLOBAL PROPERTY QVO_BAND_TEST_LINKS_${band})
    list(REMOVE_DUPLICATES links)
    set(test_program ${band}_test)
    add_executable(${test_program} ${tests})
    set_target_properties(${test_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src)
    target_link_libraries(${test_program} PRIVATE ${links} GTest::gmock GTest::gtest_main)
    qvo_warnings(${test_program})
    qvo_test_code(${test_program})
    qvo_test_pch(${test_program})
    # GjvChild.Run is the entry of a two-process test's child, not a test of its own.
    gtest_discover_tests(${test_program} DISCOVERY_MODE PRE_TEST TEST_FILTER "-GjvChild.*")
    # The whole program in one process as well: CTest runs each test alone, so a test that leaves the
    # process's state (a seam, a setting, an object of the model) for the next one shows only here.
    add_test(NAME whole_program.${band} COMMAND ${test_program} --gtest_filter=-GjvChild.*)
  endforeach()
endfunction()
