# vqr_module(NAME <name> [DIR <dir>] [DEPS <targets...>] [TEST_DEPS <targets...>]
#            [TESTING_DEPS <targets...>] [EXCLUDE <regex...>])
#
# Builds one library `vqr_<name>` from every .cc file in the module's folder (recursively) except
# `*_test.cc`, `*_main.cc` and whatever lies in a `testing/` folder, and, when the folder has
# `*_test.cc` files, one GoogleTest binary `vqr_<name>_test` registered with CTest under the label
# "unit". The test helpers in `testing/` folders (servers, proxies, fakes) build into
# `vqr_<name>_testing`, which links `vqr_<name>` and TESTING_DEPS and which only tests, benchmarks
# and fuzz targets link: the shipped programs contain no test code. Sources are globbed so that
# adding a file never needs an edit here.
function(vqr_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS;TEST_DEPS;TESTING_DEPS;EXCLUDE" ${ARGN})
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
  set(testing ${srcs})
  list(FILTER srcs EXCLUDE REGEX "/testing/")
  list(FILTER testing INCLUDE REGEX "/testing/")
  add_library(vqr_${M_NAME} STATIC ${srcs})
  target_include_directories(vqr_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vqr_${M_NAME} PUBLIC ${M_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VQR_ALL_LIBS vqr_${M_NAME})
  # Header-only helpers need no library; a module with helper sources or helper dependencies
  # gets one, so that a test names what it uses.
  if(testing)
    add_library(vqr_${M_NAME}_testing STATIC ${testing})
    target_link_libraries(vqr_${M_NAME}_testing PUBLIC vqr_${M_NAME} ${M_TESTING_DEPS})
    set_property(GLOBAL APPEND PROPERTY VQR_TESTING_LIBS vqr_${M_NAME}_testing)
  elseif(M_TESTING_DEPS)
    add_library(vqr_${M_NAME}_testing INTERFACE)
    target_link_libraries(vqr_${M_NAME}_testing INTERFACE vqr_${M_NAME} ${M_TESTING_DEPS})
    set_property(GLOBAL APPEND PROPERTY VQR_TESTING_LIBS vqr_${M_NAME}_testing)
  endif()
  if(VQR_TESTS AND VQR_UNIT_TESTS AND tests)
    add_executable(vqr_${M_NAME}_test ${tests})
    if(TARGET vqr_${M_NAME}_testing)
      target_link_libraries(vqr_${M_NAME}_test PRIVATE vqr_${M_NAME}_testing)
    endif()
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

# vqr_linked_libraries(<target> <out-var>): every target that <target> links, directly or through
# the libraries it links.
function(vqr_linked_libraries target out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
