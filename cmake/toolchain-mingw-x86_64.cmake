# Cross build for 64-bit Windows with the mingw-w64 x86_64 toolchain
# (Debian: g++-mingw-w64-x86-64-win32), e.g.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZQ_MINGW_TRIPLE x86_64-w64-mingw32)
# The win32-threads flavour needs no winpthread DLL; prefer it by name when
# both flavours are installed.
find_program(ZQ_MINGW_GCC NAMES ${ZQ_MINGW_TRIPLE}-gcc-win32 ${ZQ_MINGW_TRIPLE}-gcc REQUIRED)
find_program(ZQ_MINGW_GXX NAMES ${ZQ_MINGW_TRIPLE}-g++-win32 ${ZQ_MINGW_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${ZQ_MINGW_GCC})
set(CMAKE_CXX_COMPILER ${ZQ_MINGW_GXX})
set(CMAKE_RC_COMPILER ${ZQ_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZQ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
