# One step of the Windows tests (tests/windows/CMakeLists.txt) for one
# architecture, run as
#   cmake -DSTEP=<step> -DARCH=i686|x86_64 -DSOURCE_DIR=... -DCROSS_DIR=...
#         -DRUN_DIR=... -DWINE_PREFIX=... -DGENERATOR=... -DNATIVE_WRITER=...
#         -DFIXTURE_WRITER=... -DVERSION=... -P windows_test.cmake
# Each step is a function step_<name> below: build, exports, host,
# import_host, file_layer, install, handle_example. A step that cannot run
# here prints "ZQ_SKIPPED: <reason>" and succeeds; the test's
# SKIP_REGULAR_EXPRESSION reports it as skipped.

cmake_minimum_required(VERSION 3.25)

function(skip reason)
  message("ZQ_SKIPPED: ${reason}")
endfunction()

# ------------------------------------------------------ the architecture
# The toolchain, the Debian package that brings it, the C symbol prefix (a
# 32-bit C name "malloc" is the symbol "_malloc"; 64-bit Windows adds
# nothing) and the wine that runs its programs. Debian's /usr/bin/wine
# starts 32-bit programs and hands 64-bit ones to wine64, which Debian keeps
# in /usr/lib/wine; both run in one 64-bit prefix.
if(ARCH STREQUAL "i686")
  set(TRIPLE i686-w64-mingw32)
  set(toolchain_package g++-mingw-w64-i686-win32)
  set(C_PREFIX "_")
  find_program(WINE NAMES wine)
  set(wine_missing "wine is not installed (Debian: dpkg --add-architecture i386; apt-get update; apt-get install wine wine32:i386)")
elseif(ARCH STREQUAL "x86_64")
  set(TRIPLE x86_64-w64-mingw32)
  set(toolchain_package g++-mingw-w64-x86-64-win32)
  set(C_PREFIX "")
  find_program(WINE NAMES wine64 PATHS /usr/lib/wine)
  set(wine_missing "wine64 is not installed (Debian: apt-get install wine64)")
else()
  message(FATAL_ERROR "unknown ARCH '${ARCH}': i686 or x86_64")
endif()

find_program(MINGW_GXX NAMES ${TRIPLE}-g++-win32 ${TRIPLE}-g++)
find_program(MINGW_GCC NAMES ${TRIPLE}-gcc-win32 ${TRIPLE}-gcc)
find_program(MINGW_OBJDUMP NAMES ${TRIPLE}-objdump)
find_program(MINGW_NM NAMES ${TRIPLE}-nm)
if(NOT MINGW_GXX OR NOT MINGW_GCC OR NOT MINGW_OBJDUMP OR NOT MINGW_NM)
  skip("the mingw-w64 ${ARCH} cross toolchain is not installed (Debian: apt-get install ${toolchain_package})")
  return()
endif()

set(TOOLCHAIN_FILE ${SOURCE_DIR}/cmake/toolchain-mingw-${ARCH}.cmake)
set(DLL ${CROSS_DIR}/zqwin32.dll)
set(STATIC_LIB ${CROSS_DIR}/libzqwin32.a)

# Quiet wine, and keep it from offering to install its .NET and HTML
# engines into the new prefix.
set(WINE_ENV ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all
             WINEDLLOVERRIDES=mscoree,mshtml=)

# Runs a command and stops the step with its output when it fails.
function(run_or_fail)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "${line}\nfailed (${rc}):\n${out}${err}")
  endif()
endfunction()

# A scratch folder of the step's own, empty.
function(fresh_work_dir variable)
  set(work ${RUN_DIR}/${STEP})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work} ${WINE_PREFIX})
  set(${variable} ${work} PARENT_SCOPE)
endfunction()

# ------------------------------------------------------------------ build
function(step_build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${CROSS_DIR} -G ${GENERATOR}
            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF
            -DZQ_BUILD_TOOLS=OFF -DZQ_FUZZ=OFF -DZQ_SANITIZE=OFF
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the ${ARCH} cross build failed")
  endif()
  # Both architectures build at once, beside the native tests.
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${CROSS_DIR} -j 4 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${ARCH} cross build failed")
  endif()
  foreach(file ${DLL} ${CROSS_DIR}/libzqwin32.dll.a ${CROSS_DIR}/zq_dll_host.exe
               ${CROSS_DIR}/zq_dll_import_host.exe ${CROSS_DIR}/zq_file_layer_host.exe)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "the cross build made no ${file}")
    endif()
  endforeach()
  message(STATUS "built ${DLL}")
endfunction()

# ---------------------------------------------------------------- exports
# The export table against the two lists of the source: each of the sixteen
# under its names at their ordinals (on x86_64 the second name undecorated
# at 17 to 32 and the 32-bit spelling at 33 to 48), all names of a function
# at one address, each function of zq.h at its ordinal, every function at
# an address of its own, nothing else. Then the import library's bindings
# of zq.h, the DLL's imports and the library's objects.
function(step_exports)
  execute_process(COMMAND ${MINGW_OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${DLL}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(failures "")

  # The export table as the DLL holds it: ordinal -> address, name -> ordinal.
  set(section "")
  set(exported_names "")
  set(exported_ordinals "")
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

  # The table the DLL must have: groups of (name ordinal ...) that are one
  # function each.
  set(groups "")
  file(STRINGS ${SOURCE_DIR}/src/legacy/export_list.h entries REGEX "^ZQ_EXPORT\\(")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^ZQ_EXPORT\\(([0-9]+), ([A-Z_]+), \"([^\"]+)\", ([0-9]+), ([0-9]+)\\)$")
      message(FATAL_ERROR "cannot read export_list.h line: ${entry}")
    endif()
    set(second ${CMAKE_MATCH_3})
    set(second_ordinal ${CMAKE_MATCH_4})
    set(group "${CMAKE_MATCH_2}|${CMAKE_MATCH_1}")
    if(ARCH STREQUAL "x86_64")
      string(REGEX REPLACE "^_(.*)@[0-9]+$" "\\1" undecorated "${second}")
      math(EXPR decorated_ordinal "${second_ordinal} + 16")
      string(APPEND group "|${undecorated}|${second_ordinal}|${second}|${decorated_ordinal}")
    else()
      string(APPEND group "|${second}|${second_ordinal}")
    endif()
    list(APPEND groups "${group}")
  endforeach()
  list(LENGTH groups legacy_count)
  if(NOT legacy_count EQUAL 16)
    list(APPEND failures "export_list.h gives ${legacy_count} functions, not 16")
  endif()
  # The handle API, checked against zq.h on the way.
  include(${SOURCE_DIR}/cmake/handle_exports.cmake)
  zq_handle_exports(${SOURCE_DIR} handle_names handle_ordinals)
  foreach(name ordinal IN ZIP_LISTS handle_names handle_ordinals)
    list(APPEND groups "${name}|${ordinal}")
  endforeach()

  set(expected_names "")
  set(expected_ordinals "")
  set(function_addresses "")
  foreach(group IN LISTS groups)
    string(REPLACE "|" ";" pairs "${group}")
    list(GET pairs 0 first_name)
    list(GET pairs 1 first_ordinal)
    set(address "${address_of_${first_ordinal}}")
    if(address STREQUAL "")
      list(APPEND failures "${first_name}: ordinal ${first_ordinal} is not exported")
    endif()
    list(APPEND function_addresses "${address}")
    list(LENGTH pairs count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET pairs ${i} name)
      list(GET pairs ${j} ordinal)
      list(APPEND expected_names "${name}")
      list(APPEND expected_ordinals ${ordinal})
      if(NOT "${ordinal_of_${name}}" STREQUAL "${ordinal}")
        list(APPEND failures "${name} is at ordinal '${ordinal_of_${name}}', not ${ordinal}")
      endif()
      if(NOT "${address_of_${ordinal}}" STREQUAL "${address}")
        list(APPEND failures "${name} (ordinal ${ordinal}, ${address_of_${ordinal}}) and ${first_name} (${address}) are different functions")
      endif()
    endforeach()
  endforeach()
  set(distinct ${function_addresses})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH distinct distinct_count)
  list(LENGTH function_addresses function_count)
  if(NOT distinct_count EQUAL function_count)
    list(APPEND failures "${function_count} functions at only ${distinct_count} addresses")
  endif()
  list(SORT exported_names)
  list(SORT expected_names)
  list(SORT exported_ordinals COMPARE NATURAL)
  list(SORT expected_ordinals COMPARE NATURAL)
  foreach(kind names ordinals)
    if(NOT exported_${kind} STREQUAL expected_${kind})
      list(JOIN exported_${kind} " " have)
      list(JOIN expected_${kind} " " want)
      list(APPEND failures "exported ${kind} differ:\n    exported: ${have}\n    expected: ${want}")
    endif()
  endforeach()

  # The import library binds every function of zq.h, as a C host that
  # includes it refers to the function.
  execute_process(COMMAND ${MINGW_NM} ${CROSS_DIR}/libzqwin32.dll.a OUTPUT_VARIABLE implib_symbols)
  foreach(name IN LISTS handle_names)
    if(NOT implib_symbols MATCHES " I __imp_${C_PREFIX}${name}\n")
      list(APPEND failures "the import library does not bind ${name}")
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
  # destructors, TLS callbacks or DllMain of their own) and no allocation,
  # called directly or through the import table (__imp_).
  execute_process(COMMAND ${MINGW_OBJDUMP} -h ${STATIC_LIB} OUTPUT_VARIABLE sections)
  string(REGEX MATCHALL "[0-9]+ (\\.ctors[^ ]*|\\.dtors[^ ]*|\\.CRT\\$X[CILPT][^ ]*|\\.tls[^ ]*) "
         startup "${sections}")
  if(startup)
    list(APPEND failures "the library's objects hold start-up sections: ${startup}")
  endif()
  execute_process(COMMAND ${MINGW_NM} ${STATIC_LIB} OUTPUT_VARIABLE symbols)
  if(symbols MATCHES " T ${C_PREFIX}(DllMain|DllEntryPoint)(@12)?\n")
    list(APPEND failures "the library defines ${CMAKE_MATCH_1}")
  endif()
  string(REGEX MATCHALL " U (__imp_)?${C_PREFIX}(malloc|calloc|realloc|free|_Zn[wa][jmy][^\n]*|HeapAlloc|GlobalAlloc|LocalAlloc|VirtualAlloc|CreateThread|_beginthreadex)(@[0-9]+)?\n"
         allocations "${symbols}")
  if(allocations)
    list(APPEND failures "the library's objects refer to ${allocations}")
  endif()

  if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "${DLL}:\n  ${text}")
  endif()
  list(LENGTH expected_names name_count)
  list(JOIN imported " " modules)
  message(STATUS "the ${ARCH} zqwin32.dll exports its ${name_count} names at their ordinals, all names of "
                 "a function at one address, and imports only ${modules}")
endfunction()

# ---------------------------------------------------------------- install
# The cross build installed into a scratch prefix: the DLL in bin/, the
# import library, the static library and the .def in lib/, the headers in
# include/, the package files. examples/consumer is built against it with
# a compiler line (import library and static library) and with
# find_package, and run under wine where it is installed.
function(step_install)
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
  foreach(file bin/zqwin32.dll lib/libzqwin32.dll.a lib/zqwin32.def lib/libzqwin32.a
               include/zq_version.h ${headers} lib/cmake/zqwin32/zqwin32Config.cmake
               lib/cmake/zqwin32/zqwin32ConfigVersion.cmake lib/pkgconfig/zqwin32.pc)
    if(NOT EXISTS ${prefix}/${file})
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "not installed: ${missing}")
  endif()
  # The installed .def names the handle API too, for hosts that make their
  # own import library from it.
  file(STRINGS ${prefix}/lib/zqwin32.def def_lines REGEX "^  zq_")
  include(${SOURCE_DIR}/cmake/handle_exports.cmake)
  zq_handle_exports(${SOURCE_DIR} handle_names handle_ordinals)
  foreach(name ordinal IN ZIP_LISTS handle_names handle_ordinals)
    set(line "  ${name} @${ordinal}")
    if(NOT line IN_LIST def_lines)
      message(FATAL_ERROR "the installed zqwin32.def lacks the line '${line}'")
    endif()
  endforeach()

  set(example ${SOURCE_DIR}/examples/consumer)
  set(programs ${work}/read_entry.exe ${work}/read_entry_static.exe)
  # -static-libgcc: the programs then run without the compiler's DLLs
  # beside them. ZQWIN32_STATIC: the static library's functions are not
  # DLL imports.
  set(compile ${MINGW_GCC} -static-libgcc -I${prefix}/include ${example}/read_entry.c)
  foreach(command "${compile};-o;${work}/read_entry.exe;-L${prefix}/lib;-lzqwin32"
                  "${compile};-DZQWIN32_STATIC;-o;${work}/read_entry_static.exe;${prefix}/lib/libzqwin32.a"
                  "${CMAKE_COMMAND};-S;${example};-B;${work}/cmake;-G;${GENERATOR};-DCMAKE_BUILD_TYPE=Release;-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE};-Dzqwin32_DIR=${prefix}/lib/cmake/zqwin32;-DCMAKE_C_FLAGS=-static-libgcc"
                  "${CMAKE_COMMAND};--build;${work}/cmake")
    run_or_fail(${command})
  endforeach()
  list(APPEND programs ${work}/cmake/read_entry.exe ${work}/cmake/read_entry_static.exe)
  # Windows finds a DLL beside the program first.
  file(COPY ${prefix}/bin/zqwin32.dll DESTINATION ${work})
  file(COPY ${prefix}/bin/zqwin32.dll DESTINATION ${work}/cmake)
  if(NOT WINE)
    message(STATUS "built the 4 consumers; not run: ${wine_missing}")
    return()
  endif()

  include(${SOURCE_DIR}/tests/consumers/read_entry_output.cmake)
  execute_process(COMMAND ${FIXTURE_WRITER} ${work}/fixture.zq ${zq_fixture_files} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture writer failed: ${rc}")
  endif()
  file(MAKE_DIRECTORY ${WINE_PREFIX})
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${WINE_ENV} ${WINE} ${program} fixture.zq greeting.txt
                    WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    # Standard output is in text mode on Windows: LF comes out as CR LF.
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL zq_read_entry_output)
      message(FATAL_ERROR "${program} under wine (${rc}) printed\n${out}\ninstead of\n${zq_read_entry_output}")
    endif()
  endforeach()
  message(STATUS "the 4 consumers listed the fixture and read greeting.txt under wine")
endfunction()

# ------------------------------------------------------------ host runs
# Each host in a scratch folder of its own: the hosts write archives.
function(run_host)
  if(NOT WINE)
    skip("${wine_missing}")
    return()
  endif()
  fresh_work_dir(work)
  execute_process(COMMAND ${WINE_ENV} ${WINE} ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STEP} under wine failed: ${rc}")
  endif()
  set(work ${work} PARENT_SCOPE)
endfunction()

# The LoadLibrary host; then its archive must equal the native library's
# from the same calls.
function(step_host)
  string(REPLACE "/" "\\" dll_path "Z:${DLL}")
  run_host(${CROSS_DIR}/zq_dll_host.exe ${dll_path})
  if(NOT work)
    return()
  endif()
  execute_process(COMMAND ${NATIVE_WRITER} ${work}/native.zq RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the native scenario writer failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${work}/out/scenario.zq
                          ${work}/native.zq RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${ARCH} DLL's archive differs from the native library's")
  endif()
  file(SIZE ${work}/native.zq size)
  message(STATUS "the ${ARCH} DLL's archive and the native library's are the same ${size} bytes")
endfunction()

function(step_import_host)
  run_host(${CROSS_DIR}/zq_dll_import_host.exe)
endfunction()

function(step_file_layer)
  run_host(${CROSS_DIR}/zq_file_layer_host.exe)
endfunction()

# ------------------------------------------------------ handle example
# The README's handle API example, C and C++, built with the cross
# compilers against the DLL's import library (the link alone shows that the
# DLL exports the handle API) and run under wine by the same script as the
# native build's.
function(step_handle_example)
  fresh_work_dir(work)
  set(example ${SOURCE_DIR}/examples/handle_api)
  set(flags -Wall -Wextra -Werror -static-libgcc -I${SOURCE_DIR}/include -I${CROSS_DIR}/include)
  set(link -L${CROSS_DIR} -lzqwin32)
  run_or_fail(${MINGW_GCC} -std=c11 ${flags} ${example}/handle_api.c -o ${work}/handle_api.exe ${link})
  run_or_fail(${MINGW_GXX} -std=c++20 ${flags} -static-libstdc++ ${example}/handle_api.cpp
              -o ${work}/handle_api_cxx.exe ${link})
  # The README's other C programs for Windows: the host that finds the
  # exports with GetProcAddress, and the sixteen exports through the
  # import library.
  run_or_fail(${MINGW_GCC} -std=c11 ${flags} ${SOURCE_DIR}/examples/windows_host/windows_host.c
              -o ${work}/windows_host.exe)
  run_or_fail(${MINGW_GCC} -std=c11 ${flags} ${SOURCE_DIR}/examples/exports/exports.c
              -o ${work}/exports.exe ${link})
  if(NOT WINE)
    skip("the examples built; not run: ${wine_missing}")
    return()
  endif()
  file(COPY ${DLL} DESTINATION ${work})
  set(LAUNCHER ${WINE_ENV} ${WINE})
  foreach(program handle_api handle_api_cxx)
    set(EXAMPLE ${work}/${program}.exe)
    set(WORK ${work}/${program})
    include(${SOURCE_DIR}/tests/run_handle_example.cmake)
  endforeach()
  set(EXAMPLE ${work}/exports.exe)
  set(WORK ${work}/exports)
  include(${SOURCE_DIR}/tests/run_exports_example.cmake)
  execute_process(COMMAND ${LAUNCHER} ${work}/windows_host.exe WORKING_DIRECTORY ${work}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "no such archive \\(error 2\\)")
    message(FATAL_ERROR "windows_host.exe (${rc}) printed\n${out}${err}")
  endif()
  message(STATUS "the README's C and C++ examples ran against the ${ARCH} DLL under wine")
endfunction()

# ------------------------------------------------------------------ run
if(NOT STEP STREQUAL "build" AND NOT EXISTS ${DLL})
  message(FATAL_ERROR "${DLL} is missing: the test windows_${ARCH}_build failed or did not run")
endif()
if(NOT COMMAND step_${STEP})
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
# The prefix's wineserver, started to stay five minutes after its last
# program (the one wine starts by itself ends with the last program, and a
# program of the next step that starts just then fails with "recvmsg:
# Connection reset by peer"), and the programs of its own that wine starts
# with the first program and that live as long as the server. Their
# standard streams are files, not pipes: they outlive this step, and a pipe
# they held would keep the step waiting for them. A server already running
# stays.
if(WINE AND STEP MATCHES "^(host|import_host|file_layer|install|handle_example)$")
  find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine)
  find_program(WINE_LOADER NAMES wine)
  set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
  file(MAKE_DIRECTORY ${WINE_PREFIX})
  if(WINESERVER)
    execute_process(COMMAND ${WINE_ENV} ${WINESERVER} -p300 ${quiet})
  endif()
  if(WINE_LOADER)
    execute_process(COMMAND ${WINE_ENV} ${WINE_LOADER} cmd /c exit ${quiet})
  endif()
endif()
cmake_language(CALL step_${STEP})
