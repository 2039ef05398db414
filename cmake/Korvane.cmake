# korvane_add_test(NAME name SOURCES ... LIBS ...)
# One gtest binary per call; each test case becomes its own CTest test so the
# suite runs in parallel.
function(korvane_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} korvane_testmain korvane_testsupport GTest::gtest Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT
      "KORVANE_BIN_DIR=${KORVANE_TEST_HOST_ROOT}${KORVANE_BIN_DIR};KORVANE_SOURCE_DIR=${KORVANE_TEST_HOST_ROOT}${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# korvane_add_folder_tests(LIBS ...): every *_test.cpp of the calling folder
# becomes its own test binary linked against LIBS.
# EXCLUDE: a regular expression of file names left to the folder's own rules.
function(korvane_add_folder_tests)
  cmake_parse_arguments(T "" "PREFIX;EXCLUDE" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    if(T_EXCLUDE AND name MATCHES "${T_EXCLUDE}")
      continue()
    endif()
    korvane_add_test(NAME ${T_PREFIX}_${name} SOURCES ${src} LIBS ${T_LIBS})
  endforeach()
endfunction()

# korvane_faultpoint_variant(<lib>): builds <lib>_faultpoints from the same
# sources with KORVANE_FAULT_POINTS defined, so KORVANE_FAULT_POINT(name)
# sites can be armed by a test. Libraries it links that have a variant
# themselves are replaced by that variant (make the variants bottom-up).
# Only the crash tests link these; the program never does.
function(korvane_faultpoint_variant lib)
  set(variant ${lib}_faultpoints)
  if(TARGET ${variant})
    return()
  endif()
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  set(absolute)
  foreach(src ${sources})
    if(IS_ABSOLUTE ${src})
      list(APPEND absolute ${src})
    else()
      list(APPEND absolute ${dir}/${src})
    endif()
  endforeach()
  add_library(${variant} STATIC EXCLUDE_FROM_ALL ${absolute})
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${lib} ${prop})
    if(value)
      set_property(TARGET ${variant} PROPERTY ${prop} ${value})
    endif()
  endforeach()
  get_target_property(interfaceIncludes ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  if(interfaceIncludes)
    target_include_directories(${variant} PUBLIC ${interfaceIncludes})
  endif()
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(links)
    set(mapped)
    foreach(dep ${links})
      if(TARGET ${dep}_faultpoints)
        list(APPEND mapped ${dep}_faultpoints)
      else()
        list(APPEND mapped ${dep})
      endif()
    endforeach()
    target_link_libraries(${variant} PUBLIC ${mapped})
  endif()
  target_compile_definitions(${variant} PUBLIC KORVANE_FAULT_POINTS=1)
endfunction()
