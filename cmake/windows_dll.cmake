# The Windows DLL: zqwin32.dll and its import library libzqwin32.dll.a.
#
# The exports are exactly the table of src/legacy/export_list.h, then the
# handle API of src/api/export_list.h. Each of the sixteen functions is
# exported under its upper-case name and under its second name, at the
# ordinals the table gives, both names bound to the one function; each
# function of zq.h under its C name at the ordinal its list gives. A
# module-definition file made from the two lists names them; nothing else is
# exported. The exports are not marked dllexport in the code (zqwin32.h),
# which would add the compiler's own decorated names ("INIT_ZQC@4") to the
# table.
#
# On 32-bit Windows the sixteen are __stdcall, so the symbol of INIT_ZQC is
# INIT_ZQC@4; a def line binds each exported name to it. Names holding "@"
# stand in double quotes so that the linker exports them as written, and the
# link must not use --kill-at, which would strip the "@N" from them.
#
# 64-bit Windows has one calling convention and no decoration. There the
# second names at ordinals 17 to 32 drop their leading "_" and their "@N"
# ("init_zqc", the symbol a 64-bit C declaration of that name refers to),
# and the 32-bit spellings ("_init_zqc@4") are exported too, each 16
# ordinals after its undecorated form (33 to 48), so that a host that looks
# the 32-bit names up finds the same functions. The 32-bit DLL leaves 33 to
# 48 empty: the handle API stands at the same ordinals in both.
#
# The import library that the linker writes would bind a host's reference to
# the symbol "INIT_ZQC", while a C host that includes zqwin32.h refers to
# "INIT_ZQC@4". So dlltool writes the import library from a second def file
# in which each line binds the decorated symbol to the undecorated export
# (INIT_ZQC@4 == INIT_ZQC); the second names and the handle API stand in it
# as exported. The 32-bit spellings of the 64-bit DLL are no C identifiers
# and stay out of its import library.

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZQ_STDCALL_DECORATION ON)
else()
  set(ZQ_STDCALL_DECORATION OFF)
endif()

set(ZQ_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/legacy/export_list.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZQ_EXPORT_LIST}
             ${PROJECT_SOURCE_DIR}/src/api/export_list.h ${PROJECT_SOURCE_DIR}/include/zq.h)
file(STRINGS ${ZQ_EXPORT_LIST} zq_export_lines REGEX "^ZQ_EXPORT\\(")
set(zq_def "; Made by cmake/windows_dll.cmake from src/legacy/export_list.h and src/api/export_list.h.\n")
string(APPEND zq_def "LIBRARY zqwin32.dll\nEXPORTS\n")
set(zq_implib_def "${zq_def}")
set(zq_export_count 0)
foreach(line IN LISTS zq_export_lines)
  if(NOT line MATCHES
     "^ZQ_EXPORT\\(([0-9]+), ([A-Z_]+), \"([^\"]+)\", ([0-9]+), ([0-9]+)\\)$")
    message(FATAL_ERROR "export_list.h: cannot read the line: ${line}")
  endif()
  set(ordinal ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(second ${CMAKE_MATCH_3})
  set(second_ordinal ${CMAKE_MATCH_4})
  set(bytes ${CMAKE_MATCH_5})
  if(ZQ_STDCALL_DECORATION)
    set(symbol "${name}@${bytes}")
    string(APPEND zq_def "  ${name}=${symbol} @${ordinal}\n")
    string(APPEND zq_def "  \"${second}\"=${symbol} @${second_ordinal}\n")
  else()
    set(symbol "${name}")
    set(spelled_32 "${second}")
    math(EXPR ordinal_32 "${second_ordinal} + 16")
    string(REGEX REPLACE "^_(.*)@[0-9]+$" "\\1" second "${second}")
    string(APPEND zq_def "  ${name}=${symbol} @${ordinal}\n")
    string(APPEND zq_def "  \"${second}\"=${symbol} @${second_ordinal}\n")
    string(APPEND zq_def "  \"${spelled_32}\"=${symbol} @${ordinal_32}\n")
  endif()
  string(APPEND zq_implib_def "  ${symbol} @${ordinal} == ${name}\n")
  string(APPEND zq_implib_def "  \"${second}\" @${second_ordinal}\n")
  math(EXPR zq_export_count "${zq_export_count} + 1")
endforeach()
if(NOT zq_export_count EQUAL 16)
  message(FATAL_ERROR "export_list.h holds ${zq_export_count} exports, not 16")
endif()

# The handle API: cdecl, so the def names are the C names (the linker adds
# the 32-bit leading "_" itself).
include(${PROJECT_SOURCE_DIR}/cmake/handle_exports.cmake)
zq_handle_exports(${PROJECT_SOURCE_DIR} zq_handle_names zq_handle_ordinals)
foreach(name ordinal IN ZIP_LISTS zq_handle_names zq_handle_ordinals)
  string(APPEND zq_def "  ${name} @${ordinal}\n")
  string(APPEND zq_implib_def "  ${name} @${ordinal}\n")
endforeach()

# Written through a copy that only replaces a file whose text changed, so
# that configuring again does not relink the DLL.
function(zq_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()
set(ZQ_DEF_FILE ${PROJECT_BINARY_DIR}/zqwin32.def)
set(ZQ_IMPLIB_DEF_FILE ${PROJECT_BINARY_DIR}/zqwin32-implib.def)
zq_write_if_changed(${ZQ_DEF_FILE} "${zq_def}")
zq_write_if_changed(${ZQ_IMPLIB_DEF_FILE} "${zq_implib_def}")

target_sources(zqwin32 PRIVATE ${ZQ_DEF_FILE})
set_target_properties(zqwin32 PROPERTIES
  PREFIX ""                      # zqwin32.dll, as hosts load it
  IMPORT_PREFIX "lib"            # libzqwin32.dll.a
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "the Windows DLL needs dlltool (CMAKE_DLLTOOL) for its import library")
endif()
add_custom_command(TARGET zqwin32 POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} --input-def ${ZQ_IMPLIB_DEF_FILE} --dllname zqwin32.dll
          --output-lib $<TARGET_LINKER_FILE:zqwin32>
  COMMENT "Writing the import library of zqwin32.dll"
  VERBATIM)
# KERNEL32.dll and the C runtime are the DLL's only imports: the compiler's
# support libraries are linked in.
target_link_options(zqwin32 PRIVATE -static-libgcc -static-libstdc++)

# The hosts that test the DLL (run under wine by tests/windows): one loads it
# with LoadLibrary and GetProcAddress, one links its import library, one
# calls the Windows file layer directly.
option(ZQ_BUILD_DLL_HOST "Build the C host programs that test the DLL" ON)
if(ZQ_BUILD_DLL_HOST)
  add_executable(zq_dll_host ${PROJECT_SOURCE_DIR}/tests/windows/dll_host.c)
  # src/ for the handle API's list of ordinals.
  target_include_directories(zq_dll_host PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(zq_dll_host zqwin32)
  add_executable(zq_dll_import_host ${PROJECT_SOURCE_DIR}/tests/windows/dll_import_host.c)
  target_link_libraries(zq_dll_import_host PRIVATE zqwin32)
  # The file layer alone, linked from the static library.
  add_executable(zq_file_layer_host ${PROJECT_SOURCE_DIR}/tests/windows/file_layer_host.cpp)
  target_link_libraries(zq_file_layer_host PRIVATE zqwin32_internal)
  target_link_options(zq_file_layer_host PRIVATE -static-libstdc++)
  foreach(host zq_dll_host zq_dll_import_host zq_file_layer_host)
    target_compile_options(${host} PRIVATE ${ZQ_WARNINGS} -pedantic)
    target_link_options(${host} PRIVATE -static-libgcc)
    set_target_properties(${host} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endforeach()
endif()
