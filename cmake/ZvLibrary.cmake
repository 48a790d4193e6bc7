# One static library per subsystem folder. The call names every source, so the build file is the
# folder's table of contents: a deleted file breaks the build instead of silently dropping code.
# Headers are included as "<folder>/Header.h" from src/.
function(zv_library name)
  cmake_parse_arguments(ZV "" "" "SOURCES;LINK" ${ARGN})
  if(NOT ZV_SOURCES)
    message(FATAL_ERROR "zv_library(${name}) names no SOURCES")
  endif()
  add_library(${name} STATIC ${ZV_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ZV_LINK})
endfunction()

# One GoogleTest executable per named test file of a folder (tests/<dir>/test_x.cpp -> <dir>_test_x),
# so a broken or slow file never holds the others back. Shared test helpers live header-only in
# tests/support/.
function(zv_tests dir)
  cmake_parse_arguments(ZV "" "" "TESTS;LINK" ${ARGN})
  if(NOT ZV_TESTS)
    message(FATAL_ERROR "zv_tests(${dir}) names no TESTS")
  endif()
  foreach(_base ${ZV_TESTS})
    set(_name ${dir}_${_base})
    add_executable(${_name} ${CMAKE_CURRENT_SOURCE_DIR}/${_base}.cpp)
    target_include_directories(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${_name} PRIVATE ${ZV_LINK} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
