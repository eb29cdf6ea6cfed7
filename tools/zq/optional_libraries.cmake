# The libraries zq can use when they are installed, neither needed to build
# it: libarchive (Debian: libarchive-dev) for zq export and zq import, and
# OpenSSL's libcrypto (libssl-dev) for the SHA-256 digests of --digest and of
# the export manifest. zq compiles against their headers and loads them at
# run time, only in the commands that use them: loaded at start, as linking
# them would, the two and what they load (libxml2, ICU, the shared C++
# runtime, the compressors) would weigh on every command (README).
# The library itself never depends on them.
#
# Each is looked for with CMake's own module; ZQ_USE_LIBARCHIVE=OFF or
# ZQ_USE_LIBCRYPTO=OFF builds zq without it even where it is installed.
option(ZQ_USE_LIBARCHIVE "zq: export and import through libarchive, when it is found" ON)
option(ZQ_USE_LIBCRYPTO "zq: SHA-256 digests through OpenSSL's libcrypto, when it is found" ON)

# The name to load a library found at path by: its soname where the file is
# named that way (libarchive.so.13.6.2 -> libarchive.so.13), else the file's
# own name.
function(zq_runtime_name path out)
  get_filename_component(real ${path} REALPATH)
  get_filename_component(file ${real} NAME)
  if(file MATCHES "^(lib[^.]+\\.so\\.[0-9]+)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} ${file} PARENT_SCOPE)
  endif()
endfunction()

set(zq_loads_libraries OFF)
if(ZQ_USE_LIBARCHIVE AND NOT WIN32)
  find_package(LibArchive QUIET)
endif()
if(LibArchive_FOUND AND LibArchive_VERSION VERSION_GREATER_EQUAL 3.3.3)
  zq_runtime_name(${LibArchive_LIBRARIES} zq_libarchive_name)
  target_include_directories(zq SYSTEM PRIVATE ${LibArchive_INCLUDE_DIRS})
  target_compile_definitions(zq PRIVATE ZQ_HAVE_LIBARCHIVE ZQ_LIBARCHIVE_NAME="${zq_libarchive_name}")
  set(zq_loads_libraries ON)
  message(STATUS "zq export and import: libarchive ${LibArchive_VERSION}, loaded as ${zq_libarchive_name} when they run")
else()
  message(STATUS "zq is built without export and import: libarchive 3.3.3 or later was not found (Debian: libarchive-dev)")
endif()

if(ZQ_USE_LIBCRYPTO AND NOT WIN32)
  find_package(OpenSSL QUIET COMPONENTS Crypto)
endif()
if(OpenSSL_FOUND AND OPENSSL_VERSION VERSION_GREATER_EQUAL 1.1)
  zq_runtime_name(${OPENSSL_CRYPTO_LIBRARY} zq_libcrypto_name)
  target_include_directories(zq SYSTEM PRIVATE ${OPENSSL_INCLUDE_DIR})
  target_compile_definitions(zq PRIVATE ZQ_HAVE_LIBCRYPTO ZQ_LIBCRYPTO_NAME="${zq_libcrypto_name}")
  set(zq_loads_libraries ON)
  message(STATUS "zq's SHA-256 digests: OpenSSL ${OPENSSL_VERSION}, loaded as ${zq_libcrypto_name} when needed")
else()
  message(STATUS "zq is built without SHA-256 digests: OpenSSL's libcrypto 1.1 or later was not found (Debian: libssl-dev)")
endif()

if(zq_loads_libraries)
  target_link_libraries(zq PRIVATE ${CMAKE_DL_LIBS})
endif()
