# One static library per subsystem folder: every .cpp of the folder, headers included as
# "<folder>/Header.h" from src/, and the libraries it stands on.
function(zv_library name)
  cmake_parse_arguments(ZV "" "" "LINK" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    # A folder still empty: keep the dependency graph whole until its code arrives.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} INTERFACE ${ZV_LINK})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ZV_LINK})
endfunction()

# One GoogleTest executable per test file of a folder (tests/<dir>/test_x.cpp -> <dir>_test_x), so a
# broken or slow file never holds the others back.
# Shared test helpers live header-only in tests/support/.
function(zv_test_dir dir)
  cmake_parse_arguments(ZV "" "" "LINK" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(_t ${_tests})
    get_filename_component(_base ${_t} NAME_WE)
    set(_name ${dir}_${_base})
    add_executable(${_name} ${_t})
    target_include_directories(${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${_name} PRIVATE ${ZV_LINK} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
