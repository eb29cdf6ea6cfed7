# Install rules, included by the top-level CMakeLists.txt when ZQ_INSTALL is
# on. Everything goes under the GNUInstallDirs directories:
#   bin/      zq; zqwin32.dll on Windows
#   lib/      libzqwin32.so.1 (+ links), libzqwin32.a; on Windows the
#             import library libzqwin32.dll.a and zqwin32.def
#   include/  every header of include/ and the generated zq_version.h
#   lib/cmake/zqwin32/, lib/pkgconfig/zqwin32.pc, the manual page and the
#   bash completion
include(CMakePackageConfigHelpers)

set(ZQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zqwin32)

install(TARGETS zqwin32 zqwin32_static EXPORT zqwin32Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# A directory rule rather than a list, so that a header added to include/
# is installed without touching this file.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${ZQ_GENERATED_INCLUDE_DIR}/zq_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # The module-definition file names the exports and their ordinals, for
  # hosts that make their own import library from it.
  install(FILES ${ZQ_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# ------------------------------------------------------------ CMake package
install(EXPORT zqwin32Targets NAMESPACE zqwin32:: DESTINATION ${ZQ_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zqwin32Config.cmake.in
                              ${PROJECT_BINARY_DIR}/zqwin32Config.cmake
                              INSTALL_DESTINATION ${ZQ_CMAKE_PACKAGE_DIR})
# Until the next major version the exports and the archive format only grow.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zqwin32ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zqwin32Config.cmake ${PROJECT_BINARY_DIR}/zqwin32ConfigVersion.cmake
        DESTINATION ${ZQ_CMAKE_PACKAGE_DIR})

# ------------------------------------------------------------ pkg-config
# The prefix is found from the .pc file's own place, so that an install with
# "cmake --install --prefix" elsewhere than the configured prefix is right.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZQ_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH zq_pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" zq_pc_up "${zq_pc_up}")
  set(ZQ_PC_PREFIX "\${pcfiledir}/${zq_pc_up}")
  set(ZQ_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZQ_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZQ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A static link (pkg-config --static, and -static to the linker, which then
# takes libzqwin32.a) needs nothing beyond the C library, which the compiler
# links anyway, so there is no Libs.private. On Windows the static library's
# users define ZQWIN32_STATIC, so that zqwin32.h does not declare DLL
# imports.
set(ZQ_PC_PRIVATE "")
if(WIN32)
  set(ZQ_PC_PRIVATE "Cflags.private: -DZQWIN32_STATIC\n")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zqwin32.pc.in ${PROJECT_BINARY_DIR}/zqwin32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zqwin32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ------------------------------------------------------------ the tool
if(TARGET zq)
  install(TARGETS zq RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/zq.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion loads completions from on demand, by command name.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zq/completion/zq.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zq)
endif()
