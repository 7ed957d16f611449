# How a layer and a folder of tests become targets.

# mirelan_library(<name> [FROM <folder or file stem>...] [PUBLIC <target>...] [PRIVATE <target>...])
#
# Builds the sources that FROM names, by default the current folder's. A layer's headers are reachable only through
# an include folder of its own, so including a layer that one does not depend on fails to compile.
function(mirelan_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FROM;PUBLIC;PRIVATE")
  if(NOT arg_FROM)
    set(arg_FROM ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(include_dir ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${include_dir})
  add_library(${name} STATIC)
  foreach(path IN LISTS arg_FROM)
    cmake_path(ABSOLUTE_PATH path)
    if(IS_DIRECTORY ${path})
      file(GLOB sources CONFIGURE_DEPENDS ${path}/*.cpp)
    else()
      set(sources ${path}.cpp)
      string(APPEND path .hpp)
    endif()
    cmake_path(GET path FILENAME visible_as)
    file(CREATE_LINK ${path} ${include_dir}/${visible_as} SYMBOLIC)
    target_sources(${name} PRIVATE ${sources})
  endforeach()
  target_include_directories(${name} PUBLIC ${include_dir})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# mirelan_tests(<target>...)
#
# Builds the current folder's sources into <folder>_tests, whose cases carry the folder's name as their CTest label.
function(mirelan_tests)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME label)
  file(GLOB sources CONFIGURE_DEPENDS *.cpp)
  add_executable(${label}_tests ${sources})
  target_link_libraries(${label}_tests PRIVATE ${ARGN} test_support GTest::gmock_main)
  set_target_properties(${label}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(${label}_tests
    TEST_PREFIX ${label}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
endfunction()

# mirelan_node_tests([<variable>=<value>...])
#
# Makes a test of each *.test.mjs in the current folder, under the folder's name as its label. They find the programs
# in the folder MIRELAN_BIN.
function(mirelan_node_tests)
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME label)
  file(GLOB scripts CONFIGURE_DEPENDS *.test.mjs)
  foreach(script IN LISTS scripts)
    cmake_path(GET script STEM name)
    add_test(NAME ${label}.${name} COMMAND node ${script})
    set_tests_properties(${label}.${name} PROPERTIES
      LABELS ${label} PROCESSORS 2 TIMEOUT 600 ENVIRONMENT "MIRELAN_BIN=$<TARGET_FILE_DIR:mirelan-drive>;${ARGN}")
  endforeach()
endfunction()
