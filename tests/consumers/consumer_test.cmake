# One step of the consumer tests (tests/consumers/CMakeLists.txt), run as
#   cmake -DSTEP=install|cmake|pkg-config|cc -DSOURCE_DIR=... -DBINARY_DIR=...
#         -DWORK=... -DCONFIG=... -DVERSION=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DGENERATOR=...
#         -DFIXTURE_WRITER=... -DOBJDUMP=... -DBINDIR=... -DLIBDIR=...
#         -DINCLUDEDIR=... -DDATADIR=... -DMANDIR=... -P consumer_test.cmake
# (the *DIR values are the build's relative GNUInstallDirs directories)
# "install" installs the build into WORK/prefix, checks what is there and
# writes the fixture archive; the other steps each build
# examples/consumer/read_entry.c against the installed copy their own way
# and run it on the fixture. A step that cannot run here prints
# "ZQ_SKIPPED: <reason>".

cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK}/prefix)
set(lib ${prefix}/${LIBDIR})
set(include ${prefix}/${INCLUDEDIR})
include(${CMAKE_CURRENT_LIST_DIR}/read_entry_output.cmake)
set(archive ${WORK}/fixture.zq)
set(example ${SOURCE_DIR}/examples/consumer)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line}\nfailed (${rc}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Runs read_entry on the fixture and compares all it prints.
function(check_read_entry program)
  set(want "${zq_read_entry_output}")
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${program} ${archive} greeting.txt)
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "${program} printed\n${out}\ninstead of\n${want}")
  endif()
  message(STATUS "${program}: listed the 3 entries and read greeting.txt")
endfunction()

# ------------------------------------------------------------------ install
if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK})
  run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} --config ${CONFIG})

  set(missing "")
  file(GLOB headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/*.h ${SOURCE_DIR}/include/*.hpp)
  set(package ${LIBDIR}/cmake/zqwin32)
  foreach(file ${LIBDIR}/libzqwin32.so ${LIBDIR}/libzqwin32.so.1 ${LIBDIR}/libzqwin32.so.${VERSION}
               ${LIBDIR}/libzqwin32.a ${package}/zqwin32Config.cmake
               ${package}/zqwin32ConfigVersion.cmake ${package}/zqwin32Targets.cmake
               ${LIBDIR}/pkgconfig/zqwin32.pc ${INCLUDEDIR}/zq_version.h ${BINDIR}/zq
               ${MANDIR}/man1/zq.1 ${DATADIR}/bash-completion/completions/zq)
    if(NOT EXISTS ${prefix}/${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${include}/${header})
      list(APPEND missing ${INCLUDEDIR}/${header})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "not installed: ${missing}")
  endif()

  # Hosts load the library by its SONAME, the major version.
  run(${OBJDUMP} -p ${lib}/libzqwin32.so.${VERSION})
  if(NOT out MATCHES "SONAME +libzqwin32\\.so\\.1\n")
    message(FATAL_ERROR "libzqwin32.so.${VERSION} has no SONAME libzqwin32.so.1")
  endif()

  # The exported targets point into the prefix only: neither the source
  # tree's src/ or include/ nor the build tree may leak into them.
  file(GLOB target_files ${prefix}/${package}/zqwin32Targets*.cmake)
  foreach(file IN LISTS target_files)
    file(READ ${file} text)
    foreach(tree ${SOURCE_DIR} ${BINARY_DIR})
      string(FIND "${text}" "${tree}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} refers to ${tree}")
      endif()
    endforeach()
  endforeach()

  # The installed zq finds the installed library by itself.
  run(${prefix}/${BINDIR}/zq --version)
  if(NOT out STREQUAL "zq ${VERSION} (zqwin32 ${VERSION})\n")
    message(FATAL_ERROR "the installed zq --version printed: ${out}")
  endif()

  run(${FIXTURE_WRITER} ${archive} ${zq_fixture_files})
  message(STATUS "installed into ${prefix}; wrote ${archive}")
  return()
endif()

if(NOT EXISTS ${archive})
  message(FATAL_ERROR "${archive} is missing: the test consumer_install failed or did not run")
endif()

# ------------------------------------------------------------ find_package
if(STEP STREQUAL "cmake")
  set(build ${WORK}/cmake-build)
  run(${CMAKE_COMMAND} -S ${example} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
  find_program(shared NAMES read_entry PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
  find_program(static NAMES read_entry_static PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
  check_read_entry(${shared})
  check_read_entry(${static})

  # C++ through zq.hpp, with no C++ standard set by the consumer, beside C.
  set(build ${WORK}/cxx-build)
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/cxx -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
  foreach(name read_entry_cxx read_entry_cxx_static read_entry_c)
    find_program(program_${name} NAMES ${name} PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
    check_read_entry(${program_${name}})
  endforeach()
  return()
endif()

# ------------------------------------------------------------- pkg-config
if(STEP STREQUAL "pkg-config")
  find_program(PKG_CONFIG NAMES pkg-config pkgconf)
  if(NOT PKG_CONFIG)
    message("ZQ_SKIPPED: pkg-config is not installed (Debian: apt-get install pkg-config)")
    return()
  endif()
  # Only the installed copy: no .pc file of the system may stand in for it.
  set(pc ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${lib}/pkgconfig PKG_CONFIG_PATH= ${PKG_CONFIG})
  run(${pc} --modversion zqwin32)
  if(NOT out STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "pkg-config gives version ${out}, not ${VERSION}")
  endif()
  run(${pc} --cflags zqwin32)
  separate_arguments(cflags UNIX_COMMAND "${out}")
  run(${pc} --libs zqwin32)
  separate_arguments(libs UNIX_COMMAND "${out}")
  file(MAKE_DIRECTORY ${WORK}/pkg-config)
  set(program ${WORK}/pkg-config/read_entry)
  run(${C_COMPILER} ${cflags} ${example}/read_entry.c -o ${program} ${libs})
  check_read_entry(${program})

  # A static program from what --static gives: -static makes the linker
  # take libzqwin32.a for -lzqwin32, and the program needs no shared
  # library at all.
  execute_process(COMMAND ${C_COMPILER} -print-file-name=libc.a OUTPUT_VARIABLE libc_a
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${libc_a}")
    message("ZQ_SKIPPED: the C library has no static libc.a here (Debian: libc6-dev); the shared link passed")
    return()
  endif()
  run(${pc} --static --cflags zqwin32)
  separate_arguments(cflags UNIX_COMMAND "${out}")
  run(${pc} --static --libs zqwin32)
  separate_arguments(libs UNIX_COMMAND "${out}")
  set(program ${WORK}/pkg-config/read_entry_static)
  run(${C_COMPILER} -static ${cflags} ${example}/read_entry.c -o ${program} ${libs})
  run(${OBJDUMP} -p ${program})
  if(out MATCHES "NEEDED")
    message(FATAL_ERROR "${program}, linked with -static, needs shared libraries:\n${out}")
  endif()
  check_read_entry(${program})
  return()
endif()

# ------------------------------------------------------- a compiler line
if(STEP STREQUAL "cc")
  file(MAKE_DIRECTORY ${WORK}/cc)
  run(${C_COMPILER} -I${include} ${example}/read_entry.c -o ${WORK}/cc/read_entry -L${lib} -lzqwin32)
  check_read_entry(${WORK}/cc/read_entry)
  # The static library needs nothing but the C library.
  run(${C_COMPILER} -I${include} ${example}/read_entry.c -o ${WORK}/cc/read_entry_static
      ${lib}/libzqwin32.a)
  check_read_entry(${WORK}/cc/read_entry_static)
  return()
endif()

message(FATAL_ERROR "unknown STEP '${STEP}'")
