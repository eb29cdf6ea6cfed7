# Cross build for 64-bit IBM Z Linux, a big-endian target, with Debian's
# cross compiler (g++-s390x-linux-gnu, its libraries in /usr/s390x-linux-gnu).
# The programs run under qemu-user (qemu-s390x), so that the tests run where
# they are built, e.g.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-s390x.cmake \
#         -DZQ_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(ZQ_CROSS_TRIPLE s390x-linux-gnu)
find_program(ZQ_CROSS_GCC NAMES ${ZQ_CROSS_TRIPLE}-gcc REQUIRED)
find_program(ZQ_CROSS_GXX NAMES ${ZQ_CROSS_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${ZQ_CROSS_GCC})
set(CMAKE_CXX_COMPILER ${ZQ_CROSS_GXX})

set(CMAKE_FIND_ROOT_PATH /usr/${ZQ_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZQ_QEMU_S390X qemu-s390x)
if(ZQ_QEMU_S390X)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZQ_QEMU_S390X} -L /usr/${ZQ_CROSS_TRIPLE})
endif()
