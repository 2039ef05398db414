# Toolchain of the Windows tree (build/windows): 64-bit Windows programs
# cross-built with Debian's mingw-w64 GCC, linked statically, run under Wine.
#
# The posix thread model's compilers are named explicitly: the win32 model has
# no std::thread or std::mutex, and the plain x86_64-w64-mingw32-g++ is that
# model. Static linking leaves no DLL to ship or to put on Wine's path.
# Libraries Debian has no mingw build of (minizip, GoogleTest) come from the
# sysroot scripts/mingw-sysroot.sh builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TARGET}-windres)

get_filename_component(KORVANE_REPOSITORY_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(KORVANE_MINGW_SYSROOT ${KORVANE_REPOSITORY_ROOT}/build/sysroot-mingw CACHE PATH
  "Libraries built for mingw by scripts/mingw-sysroot.sh")

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TARGET} ${KORVANE_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${KORVANE_MINGW_SYSROOT}/lib/pkgconfig:/usr/${KORVANE_MINGW_TARGET}/lib/pkgconfig")

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests and test discovery run the programs through Wine, which shows the
# Unix root as drive Z:: the tests get the build tree's paths that way.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_REPOSITORY_ROOT}/scripts/wine-run.sh)
set(KORVANE_TEST_HOST_ROOT "Z:")
