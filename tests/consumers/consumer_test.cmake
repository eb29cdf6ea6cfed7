# One step of the consumer tests (tests/consumers/CMakeLists.txt), run as
#   cmake -DSTEP=install|cmake|subdir|pkg-config|cc -DSOURCE_DIR=... -DBINARY_DIR=...
#         -DWORK=... -DCONFIG=... -DVERSION=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DGENERATOR=...
#         -DFIXTURE_WRITER=... -DOBJDUMP=... -DBINDIR=... -DLIBDIR=...
#         -DINCLUDEDIR=... -DDATADIR=... -DMANDIR=... -P consumer_test.cmake
# (the *DIR values are the build's relative GNUInstallDirs directories)
# "install" installs the build into WORK/prefix, checks what is there and
# writes the fixture archive; the other steps each build
# examples/consumer/read_entry.c (and its C++ form) against the installed
# copy their own way, or with the sources taken in by add_subdirectory
# ("subdir"), and run it on the fixture. A step that cannot run here prints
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

# Runs read_entry on the fixture and compares all it prints. The installed
# library is found through LD_LIBRARY_PATH, unless BUILD_TREE is given: a
# program of a build tree finds its own through its run path.
function(check_read_entry program)
  set(want "${zq_read_entry_output}")
  set(env LD_LIBRARY_PATH=${lib})
  if(ARGN STREQUAL "BUILD_TREE")
    set(env --unset=LD_LIBRARY_PATH)
  endif()
  run(${CMAKE_COMMAND} -E env ${env} ${program} ${archive} greeting.txt)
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

  # zq's runpath, in the build tree and installed, names directories by
  # where zq stands, or whole paths: an empty or relative entry would be
  # looked up from whatever directory zq is run in.
  foreach(program ${BUILT_ZQ} ${prefix}/${BINDIR}/zq)
    run(${OBJDUMP} -p ${program})
    string(REGEX MATCHALL "(RUNPATH|RPATH) +[^\n]*" paths "${out}")
    foreach(line IN LISTS paths)
      string(REGEX REPLACE "^(RUNPATH|RPATH) +" "" value "${line}")
      string(REPLACE ":" ";" entries "${value}")
      foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "^(/|\\$ORIGIN)")
          message(FATAL_ERROR "${program}: runpath ${value} has the entry '${entry}', which names no fixed directory")
        endif()
      endforeach()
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

# --------------------------------------------------------- add_subdirectory
# zqwin32 inside another project: by default only the library, with no
# tool, tests, benchmarks or install rules of its own; ZQ_BUILD_TOOLS and
# ZQ_INSTALL bring the tool and the install rules back.
if(STEP STREQUAL "subdir")
  set(build ${WORK}/subdir-build)
  set(parent ${CMAKE_CURRENT_LIST_DIR}/subdir)
  run(${CMAKE_COMMAND} -S ${parent} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DZQWIN32_SOURCE_DIR=${SOURCE_DIR})
  file(READ ${build}/subdir_state.txt state)
  if(NOT state STREQUAL "targets: \n")
    message(FATAL_ERROR "zqwin32 under add_subdirectory made more than the library: ${state}")
  endif()
  run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG})
  find_program(program NAMES read_entry PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
  check_read_entry(${program} BUILD_TREE)
  set(installed ${WORK}/subdir-prefix)
  run(${CMAKE_COMMAND} --install ${build} --prefix ${installed} --config ${CONFIG})
  file(GLOB_RECURSE files RELATIVE ${installed} ${installed}/*)
  if(NOT files STREQUAL "bin/read_entry")
    message(FATAL_ERROR "the parent's install holds more than its own program: ${files}")
  endif()

  # Asked for, the tool and the install rules come back (configured only:
  # the rules stand in the generated install script). This parent is of C
  # and C++, and its zq.hpp program gets C++20 from the library target.
  set(build ${WORK}/subdir-build-on)
  run(${CMAKE_COMMAND} -S ${parent} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DZQWIN32_SOURCE_DIR=${SOURCE_DIR}
      -DZQ_BUILD_TOOLS=ON -DZQ_INSTALL=ON -DWITH_CXX=ON)
  run(${CMAKE_COMMAND} --build ${build} --config ${CONFIG} --target read_entry_cxx)
  find_program(program_cxx NAMES read_entry_cxx PATHS ${build} ${build}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
  check_read_entry(${program_cxx} BUILD_TREE)
  file(READ ${build}/subdir_state.txt state)
  if(NOT state MATCHES "targets: zq ")
    message(FATAL_ERROR "ZQ_BUILD_TOOLS=ON under add_subdirectory made no zq: ${state}")
  endif()
  file(READ ${build}/zqwin32/cmake_install.cmake rules)
  if(NOT rules MATCHES "zqwin32Targets")
    message(FATAL_ERROR "ZQ_INSTALL=ON under add_subdirectory gave no install rules for the library")
  endif()
  message(STATUS "add_subdirectory: the library alone by default; zq and install rules when asked")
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

  # Instances in static storage of the header's sizes, with the shared
  # library and with the static one.
  set(program ${CMAKE_CURRENT_LIST_DIR}/static_instances.c)
  run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -I${include} ${program} -o ${WORK}/cc/static_instances
      -L${lib} -lzqwin32)
  run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -I${include} ${program} -o ${WORK}/cc/static_instances_static
      ${lib}/libzqwin32.a)
  foreach(name static_instances static_instances_static)
    run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${WORK}/cc/${name} ${WORK}/cc/${name}.zq)
    if(NOT out STREQUAL "ok\n")
      message(FATAL_ERROR "${name} printed: ${out}")
    endif()
  endforeach()
  message(STATUS "instances in static storage of ZQ_READER_STATIC_SIZE and ZQ_WRITER_STATIC_SIZE work")
  return()
endif()

message(FATAL_ERROR "unknown STEP '${STEP}'")
