# vqr_module(NAME <name> [DIR <dir>] [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Builds one library `vqr_<name>` from every .cc file in the module's folder (recursively) except
# `*_test.cc` and `*_main.cc`, and, when the folder has `*_test.cc` files, one GoogleTest binary
# `vqr_<name>_test` registered with CTest under the label "unit". Sources are globbed so that adding a
# file never needs an edit here.
function(vqr_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_DIR}/*.cc)
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "(_test|_main)\\.cc$")
  list(FILTER tests INCLUDE REGEX "_test\\.cc$")
  foreach(pattern IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
    list(FILTER tests EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(vqr_${M_NAME} STATIC ${srcs})
  target_include_directories(vqr_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vqr_${M_NAME} PUBLIC ${M_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VQR_ALL_LIBS vqr_${M_NAME})
  if(VQR_TESTS AND tests)
    add_executable(vqr_${M_NAME}_test ${tests})
    target_link_libraries(vqr_${M_NAME}_test PRIVATE vqr_${M_NAME} ${M_TEST_DEPS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(vqr_${M_NAME}_test PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vqr_program(NAME <exe> SOURCES <files...> DEPS <targets...>)
# Programs are built in every configuration: some unit tests run them.
function(vqr_program)
  cmake_parse_arguments(P "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_DEPS})
endfunction()
