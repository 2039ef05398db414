# Warnings, hardening, sanitizers and fuzzing for every target of the tree.
#
# KORVANE_WERROR   warnings are errors; off for users' and packagers' builds
#                  (a newer compiler's new warning must not break them), on in
#                  every configuration scripts/test.sh builds.
# KORVANE_SANITIZE address + undefined behaviour sanitizers.
# KORVANE_TSAN     thread sanitizer (cannot be combined with KORVANE_SANITIZE).
# KORVANE_FUZZ     libFuzzer targets under tests/fuzz (clang only); every
#                  library gets coverage instrumentation for them.

option(KORVANE_WERROR "Treat compiler warnings as errors" OFF)
option(KORVANE_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(KORVANE_TSAN "Build with the thread sanitizer" OFF)
option(KORVANE_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(KORVANE_SANITIZE AND KORVANE_TSAN)
  message(FATAL_ERROR "KORVANE_SANITIZE and KORVANE_TSAN cannot be combined")
endif()
if(KORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KORVANE_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

# Compiler cache: the test command rebuilds five trees (and CI starts from a
# fresh clone), so unchanged sources come from the cache. Paths are hashed
# relative to the source folder, so every checkout shares one cache.
find_program(KORVANE_CCACHE ccache)
if(KORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1 ${KORVANE_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra)
if(KORVANE_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 reports overlaps that cannot happen inside the inlined
  # std::string assignment (GCC bug 105329); there it stays a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<CONFIG:Release>:-Wno-error=restrict>)
  endif()
endif()

# Hardening as Debian builds its own packages (dpkg-buildflags): stack
# protector, format checks, fortified C library calls, and relocations made
# read-only and bound at start-up. Fortification needs the optimiser and is
# left to the sanitizers in their trees.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
if(WIN32)
  # Windows programs: address-space randomisation and no-execute data, the
  # PE counterparts of the ELF flags below.
  # The stack protector's checks live in libssp, which the driver adds when it
  # links with the flag too.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
else()
  if(NOT KORVANE_SANITIZE AND NOT KORVANE_TSAN AND NOT KORVANE_FUZZ)
    add_compile_options(
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

if(KORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KORVANE_FUZZ)
  # Coverage for the fuzzer in every library; the fuzz targets alone link
  # libFuzzer's main (tests/fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
