# One step of the zq.exe tests (tests/windows/zq_exe.cmake), run as
#   cmake -DSTEP=build|prefix|platform|cli -DARCH=i686|x86_64 -DSOURCE_DIR=... -DCROSS_DIR=...
#         -DRUN_DIR=... -DWINE_PREFIX=... -DGENERATOR=... -DCLI_TESTS=... -DFILTER=... -P zq_exe_test.cmake
# build: cross-builds zq.exe and zq_platform_host.exe (the test of zq's
# Windows back end on its own) for ARCH into CROSS_DIR. prefix: makes the wine
# prefix the runs share, so that its first start (a good twenty seconds, and
# messages of wine's own on standard error) comes before any test.
# cli: runs the native CLI tests (CLI_TESTS) chosen by FILTER against zq.exe
# under wine, all in one test program. platform: runs zq_platform_host.exe
# in a scratch folder of RUN_DIR. A step that cannot run here prints
# "ZQ_SKIPPED: <reason>" and succeeds; the test's SKIP_REGULAR_EXPRESSION
# reports it as skipped.

cmake_minimum_required(VERSION 3.25)

function(skip reason)
  message("ZQ_SKIPPED: ${reason}")
endfunction()

set(triple ${ARCH}-w64-mingw32)
if(ARCH STREQUAL "x86_64")
  set(package g++-mingw-w64-x86-64-win32)
else()
  set(package g++-mingw-w64-i686-win32)
endif()
find_program(MINGW_GXX NAMES ${triple}-g++-win32 ${triple}-g++)
# A 64-bit program runs under wine64 itself: started by wine, it would run
# as a child of wine's start.exe, out of reach of the signal that stands
# for Ctrl-C (Debian keeps wine64 in /usr/lib/wine).
if(ARCH STREQUAL "x86_64")
  find_program(WINE NAMES wine64 PATHS /usr/lib/wine)
  set(wine_package wine64)
else()
  find_program(WINE NAMES wine)
  set(wine_package "wine wine32:i386")
endif()
set(wine_env ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)

# Starts wine in the prefix: its wineserver, kept for five minutes after its
# last program (one that a program starts ends the moment the last program
# does, and a program that starts just then fails with "recvmsg: Connection
# reset by peer"), and the programs of its own that wine starts with the
# first program and that live as long as the server. Their standard streams
# are files, not pipes: they outlive this step, and a pipe they held would
# keep the step waiting for them. A later call finds all of it running.
function(start_wine)
  find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine)
  set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  if(WINESERVER)
    execute_process(COMMAND ${wine_env} ${WINESERVER} -p300 ${quiet})
  endif()
  find_program(WINE32 NAMES wine)
  execute_process(COMMAND ${wine_env} ${WINE32} cmd /c exit ${quiet} RESULT_VARIABLE rc)
  set(started ${rc} PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "build")
  if(NOT MINGW_GXX)
    skip("the mingw-w64 ${ARCH} cross toolchain is not installed (Debian: apt-get install ${package})")
    return()
  endif()
  set(toolchain ${SOURCE_DIR}/cmake/toolchain-mingw-${ARCH}.cmake)
  if(NOT EXISTS ${toolchain})
    message(FATAL_ERROR "no toolchain file ${toolchain}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${CROSS_DIR} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
            -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF -DZQ_BUILD_TOOLS=ON -DZQ_FUZZ=OFF
            -DZQ_SANITIZE=OFF -DZQ_INSTALL=OFF -DZQ_BUILD_PLATFORM_HOST=ON
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the ${ARCH} cross build failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${CROSS_DIR} --target zq zq_platform_host -j 4
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${ARCH} cross build of zq.exe failed")
  endif()
  foreach(program zq.exe zq_platform_host.exe)
    if(NOT EXISTS ${CROSS_DIR}/${program})
      message(FATAL_ERROR "the cross build made no ${CROSS_DIR}/${program}")
    endif()
  endforeach()
  # zq.exe stands alone: it imports KERNEL32.dll and the C runtime, no
  # zqwin32.dll and no DLL of the compiler's.
  find_program(MINGW_OBJDUMP NAMES ${triple}-objdump)
  if(MINGW_OBJDUMP)
    execute_process(COMMAND ${MINGW_OBJDUMP} -p ${CROSS_DIR}/zq.exe OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    string(REPLACE "DLL Name: " "" imports "${imports}")
    list(SORT imports)
    if(NOT rc EQUAL 0 OR NOT imports STREQUAL "KERNEL32.dll;msvcrt.dll")
      message(FATAL_ERROR "zq.exe imports '${imports}', not just KERNEL32.dll and msvcrt.dll")
    endif()
  endif()
  message(STATUS "built ${CROSS_DIR}/zq.exe, which imports only ${imports}")
  return()
endif()

if(STEP STREQUAL "prefix")
  find_program(WINE NAMES wine)
  if(NOT WINE)
    skip("wine is not installed (Debian: dpkg --add-architecture i386; apt-get update; apt-get install wine wine32:i386 wine64)")
    return()
  endif()
  file(MAKE_DIRECTORY ${WINE_PREFIX})
  start_wine()
  if(NOT started EQUAL 0)
    message(FATAL_ERROR "wine could not start in ${WINE_PREFIX}: ${started}")
  endif()
  message(STATUS "the wine prefix ${WINE_PREFIX} is ready")
  return()
endif()

if(STEP MATCHES "^(cli|platform)$")
  if(NOT MINGW_GXX)
    skip("the mingw-w64 ${ARCH} cross toolchain is not installed (Debian: apt-get install ${package})")
    return()
  endif()
  if(NOT WINE)
    skip("wine for ${ARCH} is not installed (Debian: apt-get install ${wine_package})")
    return()
  endif()
  if(NOT EXISTS ${CROSS_DIR}/zq.exe)
    message(FATAL_ERROR "${CROSS_DIR}/zq.exe is missing: the test zq_exe_build_${ARCH} failed or did not run")
  endif()
  start_wine()
endif()

if(STEP STREQUAL "platform")
  set(work ${RUN_DIR}/platform-${ARCH})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${wine_env} ${WINE} ${CROSS_DIR}/zq_platform_host.exe WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zq_platform_host.exe (${ARCH}) under wine failed: ${rc}")
  endif()
  return()
endif()

if(STEP STREQUAL "cli")
  # zq.exe starts at all under this wine, before the tests judge it.
  execute_process(COMMAND ${wine_env} ${WINE} ${CROSS_DIR}/zq.exe --version
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^zq ")
    message(FATAL_ERROR "zq.exe --version under ${WINE}: ${rc}\n${out}${err}")
  endif()
  execute_process(
    COMMAND ${wine_env} ZQ_CLI_EXE=${CROSS_DIR}/zq.exe ZQ_CLI_LAUNCHER=${WINE} "ZQ_CLI_WITHOUT=libarchive libcrypto"
            ${CLI_TESTS} --gtest_filter=${FILTER} --gtest_brief=1
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the CLI tests failed against the ${ARCH} zq.exe under wine: ${rc}")
  endif()
  return()
endif()

message(FATAL_ERROR "unknown STEP '${STEP}'")
