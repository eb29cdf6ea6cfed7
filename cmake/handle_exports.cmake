# The handle API's part of the Windows DLLs' export table, read from
# src/api/export_list.h and checked against zq.h:
#   zq_handle_exports(<source dir> <names variable> <ordinals variable>)
# sets the two variables to the functions and their ordinals, in the list's
# order. It stops with an error when a line cannot be read, an ordinal is
# not above the sixteen exports' 48, an ordinal or a name comes twice, or
# the list and zq.h's declarations (the lines that start "ZQ_API ") name
# different functions. Used by the DLL's build and by a test of the native
# build, so that a function added to zq.h without an ordinal is found
# without a Windows toolchain too.
function(zq_handle_exports source_dir names_variable ordinals_variable)
  file(STRINGS ${source_dir}/include/zq.h declarations REGEX "^ZQ_API ")
  set(declared "")
  foreach(declaration IN LISTS declarations)
    if(declaration MATCHES "[ *](zq_[a-z_]+)\\(")
      list(APPEND declared ${CMAKE_MATCH_1})
    endif()
  endforeach()
  file(STRINGS ${source_dir}/src/api/export_list.h lines REGEX "^ZQ_HANDLE_EXPORT\\(")
  set(names "")
  set(ordinals "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^ZQ_HANDLE_EXPORT\\(([0-9]+), (zq_[a-z_]+)\\)$")
      message(FATAL_ERROR "src/api/export_list.h: cannot read the line: ${line}")
    endif()
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(ordinal LESS_EQUAL 48 OR ordinal IN_LIST ordinals OR name IN_LIST names)
      message(FATAL_ERROR "src/api/export_list.h: ${name} at ordinal ${ordinal}: "
                          "ordinals above 48, each ordinal and each name once")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
  endforeach()
  set(unlisted ${declared})
  set(undeclared ${names})
  if(names)
    list(REMOVE_ITEM unlisted ${names})
  endif()
  if(declared)
    list(REMOVE_ITEM undeclared ${declared})
  endif()
  if(unlisted OR undeclared)
    message(FATAL_ERROR "src/api/export_list.h and zq.h disagree: not listed: ${unlisted}; not "
                        "declared: ${undeclared} (a new function takes the next ordinal at the end)")
  endif()
  set(${names_variable} ${names} PARENT_SCOPE)
  set(${ordinals_variable} ${ordinals} PARENT_SCOPE)
endfunction()
