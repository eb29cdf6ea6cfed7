# Cross build for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu, its libraries in /usr/i686-linux-gnu), e.g.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-i686.cmake \
#         -DZQ_GTEST_SOURCE_DIR=/usr/src/googletest
# An x86-64 kernel runs the programs as they are, through the i386 loader
# and C++ runtime (Debian's libc6:i386 and libstdc++6:i386). Without the
# loader, CTest starts them under qemu-i386 instead, which serves the
# library's tests but not the CLI's: those start zq themselves.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZQ_CROSS_TRIPLE i686-linux-gnu)
find_program(ZQ_CROSS_GCC NAMES ${ZQ_CROSS_TRIPLE}-gcc REQUIRED)
find_program(ZQ_CROSS_GXX NAMES ${ZQ_CROSS_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${ZQ_CROSS_GCC})
set(CMAKE_CXX_COMPILER ${ZQ_CROSS_GXX})

set(CMAKE_FIND_ROOT_PATH /usr/${ZQ_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT EXISTS /lib/ld-linux.so.2)
  find_program(ZQ_QEMU_I386 qemu-i386)
  if(ZQ_QEMU_I386)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQ_QEMU_I386} -L /usr/${ZQ_CROSS_TRIPLE})
  endif()
endif()
