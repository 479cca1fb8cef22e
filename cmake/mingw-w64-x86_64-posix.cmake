# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC, posix thread model
# (g++-mingw-w64-x86-64-posix). The compilers are named explicitly: the plain
# x86_64-w64-mingw32-g++ may point at the win32 model, whose libstdc++ has no std::thread,
# std::mutex or std::condition_variable.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake \
#         -DKAZUM_WINDOWS_PREFIX=/path/to/windows/prefix -DKAZUM_HOST_TOOLS=/path/to/host/build
#
# KAZUM_WINDOWS_PREFIX is where the Windows libraries (SDL2) are installed; find_package,
# find_library and pkg-config look there and in the MinGW sysroot only, never in the host's
# /usr, so a Linux header such as /usr/include/SDL2/SDL.h cannot be picked up by mistake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAZUM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAZUM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAZUM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAZUM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KAZUM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KAZUM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(KAZUM_WINDOWS_PREFIX "" CACHE PATH "Prefix holding the Windows builds of the libraries (SDL2)")
# Try-compiles run in projects of their own: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAZUM_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${KAZUM_MINGW_TRIPLE})
if(KAZUM_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KAZUM_WINDOWS_PREFIX})
endif()
# Programs (code generators) come from the host; everything linked into the game from the roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files and prefixes their paths with nothing: the .pc
# files of a CMake install already hold absolute paths inside the prefix.
if(KAZUM_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${KAZUM_WINDOWS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${KAZUM_MINGW_TRIPLE}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
