# zq built as it is where libarchive's and libcrypto's headers are missing,
# run as
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=... -DCC=... -DCXX=... -DCLI_TESTS=... -P without_libraries.cmake
# Configures the project in BINARY_DIR with CMake told to find neither
# package, checks that the configure says what is left out and why, builds
# zq and runs the CLI tests WithoutLibraries.* against it; then again with
# libcrypto alone hidden, where libarchive is installed, for an export and
# import that have no digests.

cmake_minimum_required(VERSION 3.25)

# Configures with the packages of hidden hidden; the configure's output in
# out.
function(configure hidden out)
  set(flags)
  foreach(package LibArchive OpenSSL)
    if(package IN_LIST hidden)
      list(APPEND flags -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
    else()
      list(APPEND flags -DCMAKE_DISABLE_FIND_PACKAGE_${package}=OFF)
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF
            -DZQ_FUZZ=OFF -DZQ_SANITIZE=OFF -DZQ_INSTALL=OFF ${flags}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring without ${hidden} failed:\n${text}${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect text phrase)
  string(FIND "${text}" "${phrase}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure does not say \"${phrase}\":\n${text}")
  endif()
endfunction()

# Builds zq and runs the tests against it, told that it lacks without.
function(build_and_test without)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target zq -j 4 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zq does not build without ${without}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ZQ_CLI_EXE=${BINARY_DIR}/zq "ZQ_CLI_WITHOUT=${without}"
                          ${CLI_TESTS} --gtest_filter=WithoutLibraries.* --gtest_brief=1
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the tests of a zq without ${without} failed")
  endif()
endfunction()

set(no_libarchive
    "zq is built without export and import: libarchive 3.3.3 or later was not found (Debian: libarchive-dev)")
set(no_libcrypto
    "zq is built without SHA-256 digests: OpenSSL's libcrypto 1.1 or later was not found (Debian: libssl-dev)")

configure("LibArchive;OpenSSL" text)
expect("${text}" "${no_libarchive}")
expect("${text}" "${no_libcrypto}")
build_and_test("libarchive libcrypto")

configure("OpenSSL" text)
expect("${text}" "${no_libcrypto}")
string(FIND "${text}" "${no_libarchive}" at)
if(NOT at EQUAL -1)
  message(STATUS "libarchive is not installed: no build with it alone")
  return()
endif()
expect("${text}" "zq export and import: libarchive")
build_and_test("libcrypto")
