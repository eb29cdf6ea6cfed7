# One step of the Windows DLL tests (tests/windows/CMakeLists.txt), run as
#   cmake -DSTEP=build|exports|host|import_host|file_layer|install -DSOURCE_DIR=...
#         -DCROSS_DIR=... -DRUN_DIR=... -DWINE_PREFIX=... -DGENERATOR=...
#         -DNATIVE_WRITER=... -DFIXTURE_WRITER=... -DVERSION=... -P windows_test.cmake
# A step that cannot run here prints "ZQ_SKIPPED: <reason>" and succeeds; the
# test's SKIP_REGULAR_EXPRESSION reports it as skipped.

cmake_minimum_required(VERSION 3.25)

function(skip reason)
  message("ZQ_SKIPPED: ${reason}")
endfunction()

find_program(MINGW_GXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
find_program(MINGW_GCC NAMES i686-w64-mingw32-gcc-win32 i686-w64-mingw32-gcc)
find_program(MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump)
find_program(MINGW_NM NAMES i686-w64-mingw32-nm)
if(NOT MINGW_GXX OR NOT MINGW_GCC OR NOT MINGW_OBJDUMP OR NOT MINGW_NM)
  skip("the mingw-w64 i686 cross toolchain is not installed (Debian: apt-get install g++-mingw-w64-i686-win32)")
  return()
endif()

set(DLL ${CROSS_DIR}/zqwin32.dll)
set(STATIC_LIB ${CROSS_DIR}/libzqwin32_static.a)

# ------------------------------------------------------------------ build
if(STEP STREQUAL "build")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${CROSS_DIR} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake
            -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF
            -DZQ_BUILD_TOOLS=OFF -DZQ_FUZZ=OFF -DZQ_SANITIZE=OFF
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the cross build failed")
  endif()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${CROSS_DIR} -j ${jobs} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the cross build failed")
  endif()
  foreach(file ${DLL} ${CROSS_DIR}/libzqwin32.dll.a ${CROSS_DIR}/zq_dll_host.exe
               ${CROSS_DIR}/zq_dll_import_host.exe ${CROSS_DIR}/zq_file_layer_host.exe)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the cross build made no ${file}")
    endif()
  endforeach()
  message(STATUS "built ${DLL}")
  return()
endif()

if(NOT EXISTS ${DLL})
  message(FATAL_ERROR "${DLL} is missing: the test windows_dll_build failed or did not run")
endif()

# ---------------------------------------------------------------- exports
if(STEP STREQUAL "exports")
  execute_process(COMMAND ${MINGW_OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${DLL}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(failures "")

  # The export table as the DLL holds it: ordinal -> address, name -> ordinal.
  set(section "")
  set(exported_names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Export Address Table -- Ordinal Base ([0-9]+)")
      set(section addresses)
      set(base ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(line MATCHES "^[^\t ]")
      set(section "")
    elseif(section STREQUAL "addresses" AND line MATCHES "\\+base\\[ *([0-9]+)\\] ([0-9a-f]+) Export RVA")
      set(address_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      list(APPEND exported_ordinals ${CMAKE_MATCH_1})
    elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *([0-9]+)\\] (.+)$")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      set(ordinal_of_${CMAKE_MATCH_2} ${ordinal})
      list(APPEND exported_names "${CMAKE_MATCH_2}")
    endif()
  endforeach()

  # The table the DLL must have, from the one list in the source.
  file(STRINGS ${SOURCE_DIR}/src/legacy/export_list.h entries REGEX "^ZQ_EXPORT\\(")
  set(expected_names "")
  set(expected_ordinals "")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^ZQ_EXPORT\\(([0-9]+), ([A-Z_]+), \"([^\"]+)\", ([0-9]+), ([0-9]+)\\)$")
      message(FATAL_ERROR "cannot read export_list.h line: ${entry}")
    endif()
    set(ord ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(second ${CMAKE_MATCH_3})
    set(second_ord ${CMAKE_MATCH_4})
    list(APPEND expected_names ${name} ${second})
    list(APPEND expected_ordinals ${ord} ${second_ord})
    if(NOT "${ordinal_of_${name}}" STREQUAL "${ord}")
      list(APPEND failures "${name} is at ordinal '${ordinal_of_${name}}', not ${ord}")
    endif()
    if(NOT "${ordinal_of_${second}}" STREQUAL "${second_ord}")
      list(APPEND failures "${second} is at ordinal '${ordinal_of_${second}}', not ${second_ord}")
    endif()
    if(NOT DEFINED address_of_${ord} OR NOT "${address_of_${ord}}" STREQUAL "${address_of_${second_ord}}")
      list(APPEND failures "${name} (${address_of_${ord}}) and ${second} (${address_of_${second_ord}}) are different functions")
    endif()
  endforeach()
  list(SORT exported_names)
  list(SORT expected_names)
  list(LENGTH expected_names expected_count)
  if(NOT expected_count EQUAL 32)
    list(APPEND failures "export_list.h gives ${expected_count} names, not 32")
  endif()
  list(SORT exported_ordinals COMPARE NATURAL)
  list(SORT expected_ordinals COMPARE NATURAL)
  foreach(kind names ordinals)
    if(NOT exported_${kind} STREQUAL expected_${kind})
      list(JOIN exported_${kind} " " have)
      list(JOIN expected_${kind} " " want)
      list(APPEND failures "exported ${kind} differ:\n    exported: ${have}\n    expected: ${want}")
    endif()
  endforeach()

  # Imports: KERNEL32.dll and the C runtime, nothing else.
  set(imported "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
      list(APPEND imported ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT "KERNEL32.dll" IN_LIST imported)
    list(APPEND failures "KERNEL32.dll is not imported: ${imported}")
  endif()
  foreach(module IN LISTS imported)
    string(TOLOWER "${module}" lower)
    if(NOT lower MATCHES "^(kernel32\\.dll|msvcrt\\.dll|ucrtbase\\.dll|api-ms-win-crt-[a-z0-9-]+\\.dll)$")
      list(APPEND failures "the DLL imports ${module}")
    endif()
  endforeach()

  # The library's own objects: no code at load or unload (no constructors,
  # destructors, TLS callbacks or DllMain of their own) and no allocation.
  execute_process(COMMAND ${MINGW_OBJDUMP} -h ${STATIC_LIB} OUTPUT_VARIABLE sections)
  string(REGEX MATCHALL "[0-9]+ (\\.ctors[^ ]*|\\.dtors[^ ]*|\\.CRT\\$X[CILPT][^ ]*|\\.tls[^ ]*) "
         startup "${sections}")
  if(startup)
    list(APPEND failures "the library's objects hold start-up sections: ${startup}")
  endif()
  execute_process(COMMAND ${MINGW_NM} ${STATIC_LIB} OUTPUT_VARIABLE symbols)
  if(symbols MATCHES " T (_DllMain@12|_DllEntryPoint@12)")
    list(APPEND failures "the library defines ${CMAKE_MATCH_1}")
  endif()
  string(REGEX MATCHALL " U (_malloc|_calloc|_realloc|_free|__Znw[jm][^\n]*|__Zna[jm][^\n]*|_HeapAlloc@12|_GlobalAlloc@8|_LocalAlloc@8|_VirtualAlloc@16|_CreateThread@24|__beginthreadex)\n"
         allocations "${symbols}")
  if(allocations)
    list(APPEND failures "the library's objects refer to ${allocations}")
  endif()

  if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "zqwin32.dll:\n  ${text}")
  endif()
  list(JOIN imported " " modules)
  message(STATUS "zqwin32.dll exports the 32 names at their ordinals, both names of each pair "
                 "at one address, and imports only ${modules}")
  return()
endif()

# Quiet wine, and keep it from offering to install its .NET and HTML
# engines into the new prefix.
find_program(WINE NAMES wine)
set(wine_env ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all
             WINEDLLOVERRIDES=mscoree,mshtml=)

# ---------------------------------------------------------------- install
# The cross build installed into a scratch prefix: the DLL in bin/, the
# import library, the static library and the .def in lib/, the headers in
# include/, the package files. examples/consumer is built against it with
# a compiler line (import library and static library) and with
# find_package, and run under wine where it is installed.
if(STEP STREQUAL "install")
  set(work ${RUN_DIR}/install)
  set(prefix ${work}/prefix)
  file(REMOVE_RECURSE ${work})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${CROSS_DIR} --prefix ${prefix}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the cross build failed")
  endif()
  file(GLOB headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/*.h ${SOURCE_DIR}/include/*.hpp)
  list(TRANSFORM headers PREPEND include/)
  set(missing "")
  foreach(file bin/zqwin32.dll lib/libzqwin32.dll.a lib/zqwin32.def lib/libzqwin32_static.a
               include/zq_version.h ${headers} lib/cmake/zqwin32/zqwin32Config.cmake
               lib/cmake/zqwin32/zqwin32ConfigVersion.cmake lib/pkgconfig/zqwin32.pc)
    if(NOT EXISTS ${prefix}/${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "not installed: ${missing}")
  endif()

  set(example ${SOURCE_DIR}/examples/consumer)
  set(programs ${work}/read_entry.exe ${work}/read_entry_static.exe)
  # -static-libgcc: the programs then run without the compiler's DLLs
  # beside them. ZQWIN32_STATIC: the static library's functions are not
  # DLL imports.
  set(compile ${MINGW_GCC} -static-libgcc -I${prefix}/include ${example}/read_entry.c)
  foreach(command "${compile};-o;${work}/read_entry.exe;-L${prefix}/lib;-lzqwin32"
                  "${compile};-DZQWIN32_STATIC;-o;${work}/read_entry_static.exe;${prefix}/lib/libzqwin32_static.a"
                  "${CMAKE_COMMAND};-S;${example};-B;${work}/cmake;-G;${GENERATOR};-DCMAKE_BUILD_TYPE=Release;-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake;-Dzqwin32_DIR=${prefix}/lib/cmake/zqwin32;-DCMAKE_C_FLAGS=-static-libgcc"
                  "${CMAKE_COMMAND};--build;${work}/cmake")
    execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      string(REPLACE ";" " " line "${command}")
      message(FATAL_ERROR "${line}\nfailed:\n${out}${err}")
    endif()
  endforeach()
  list(APPEND programs ${work}/cmake/read_entry.exe ${work}/cmake/read_entry_static.exe)
  # Windows finds a DLL beside the program first.
  file(COPY ${prefix}/bin/zqwin32.dll DESTINATION ${work})
  file(COPY ${prefix}/bin/zqwin32.dll DESTINATION ${work}/cmake)
  if(NOT WINE)
    message(STATUS "built the 4 consumers; not run: wine is not installed")
    return()
  endif()

  include(${SOURCE_DIR}/tests/consumers/read_entry_output.cmake)
  execute_process(COMMAND ${FIXTURE_WRITER} ${work}/fixture.zq ${zq_fixture_files} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture writer failed: ${rc}")
  endif()
  file(MAKE_DIRECTORY ${WINE_PREFIX})
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${wine_env} ${WINE} ${program} fixture.zq greeting.txt
                    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    # Standard output is in text mode on Windows: LF comes out as CR LF.
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL zq_read_entry_output)
      message(FATAL_ERROR "${program} under wine (${rc}) printed\n${out}\ninstead of\n${zq_read_entry_output}")
    endif()
  endforeach()
  message(STATUS "the 4 consumers listed the fixture and read greeting.txt under wine")
  return()
endif()

# ------------------------------------------------------------ host runs
if(STEP MATCHES "^(host|import_host|file_layer)$")
  if(NOT WINE)
    skip("wine is not installed (Debian: dpkg --add-architecture i386; apt-get update; apt-get install wine wine32:i386)")
    return()
  endif()
  # A scratch folder of its own for each run: the hosts write archives.
  set(work ${RUN_DIR}/${STEP})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work} ${WINE_PREFIX})
  string(REPLACE "/" "\\" dll_path "Z:${DLL}")
  if(STEP STREQUAL "host")
    set(command ${WINE} ${CROSS_DIR}/zq_dll_host.exe ${dll_path})
  elseif(STEP STREQUAL "import_host")
    set(command ${WINE} ${CROSS_DIR}/zq_dll_import_host.exe)
  else()
    set(command ${WINE} ${CROSS_DIR}/zq_file_layer_host.exe)
  endif()
  execute_process(
    COMMAND ${wine_env} ${command}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STEP} under wine failed: ${rc}")
  endif()
  if(STEP STREQUAL "host")
    # The DLL writes the same bytes as the native library.
    execute_process(COMMAND ${NATIVE_WRITER} ${work}/native.zq RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the native scenario writer failed: ${rc}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/out/scenario.zq
                            ${work}/native.zq RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the DLL's archive differs from the native library's")
    endif()
    file(SIZE ${work}/native.zq size)
    message(STATUS "the DLL's archive and the native library's are the same ${size} bytes")
  endif()
  return()
endif()

message(FATAL_ERROR "unknown STEP '${STEP}'")
