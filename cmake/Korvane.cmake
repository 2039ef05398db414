# korvane_add_test(NAME name SOURCES ... LIBS ...)
# One gtest binary per call; each test case becomes its own CTest test so the
# suite runs in parallel.
function(korvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} korvane_testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "KORVANE_BIN_DIR=${KORVANE_BIN_DIR};KORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# korvane_add_folder_tests(LIBS ...): every *_test.cpp of the calling folder
# becomes its own test binary linked against LIBS.
function(korvane_add_folder_tests)
  cmake_parse_arguments(T "" "PREFIX" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    korvane_add_test(NAME ${T_PREFIX}_${name} SOURCES ${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
