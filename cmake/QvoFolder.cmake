# One source folder = one static library qvo_<name>; its *_test.cpp files form
# one GoogleTest program <name>_test registered with CTest.

add_library(qvo_all INTERFACE)

function(qvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# qvo_folder(<name> [DEPS <libs>...] [LIBS <system libs>...])
function(qvo_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(NOT sources)
    # a folder with headers only so far still yields a library target
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  set(lib qvo_${name})
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC Threads::Threads ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${lib} PUBLIC qvo_${dep})
  endforeach()
  qvo_warnings(${lib})
  target_link_libraries(qvo_all INTERFACE ${lib})

  if(QVO_BUILD_TESTS AND tests)
    set(test_program ${name}_test)
    add_executable(${test_program} ${tests})
    target_link_libraries(${test_program} PRIVATE qvo_all GTest::gmock GTest::gtest_main)
    qvo_warnings(${test_program})
    gtest_discover_tests(${test_program} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QVO_TEST_PROGRAM=${test_program}")
  endif()
endfunction()
