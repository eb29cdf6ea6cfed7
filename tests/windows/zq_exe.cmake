# zq.exe, x64 and i686, cross-built from the native build and tested under
# wine: by the native CLI tests (tests/cli), which run it in place of the
# native zq through ZQ_CLI_EXE and ZQ_CLI_LAUNCHER, and by
# zq_platform_host.exe, which calls its Windows back end directly. Only the
# CLI tests that mean the same on Windows run: not those of POSIX modes and
# groups, of the leftovers of a process id known in advance, of signals
# other than Ctrl-C, of a terminal (wine draws a console of its own on one)
# or of names under /dev, nor those where wine shows a POSIX symbolic link
# as the directory it leads to. The two architectures share one wine
# prefix, made once before them.
# Included by tests/windows/CMakeLists.txt.

# Not in the sanitizer builds: zq.exe is the same cross build there, and
# its wine runs would only take the time twice.
if(NOT TARGET zq_cli_tests OR ZQ_SANITIZE)
  return()
endif()

set(zq_exe_filter
    # create, list, test, extract, cat and their options
    RoundTrip.ExtractGivesBackEveryByte RoundTrip.ExtractNamedEntriesOnly RoundTrip.ListShowsSizesMethodsAndCrc
    RoundTrip.JsonListIsOneDocumentWithEveryEntry RoundTrip.TestPassesAndSaysSo RoundTrip.CatWritesOneEntry
    RoundTrip.CrlfConversionOfAWrittenEntry Create.* TwoArchives.* Converted* Info.*
    # -r, --as, --shorten, the size limits and the refusals of create
    CreateRecursive.SameTreeSameArchiveInSortedOrder CreateRecursive.RefusalsAreAllListedFirst CreateNames.*
    CreateLimits.* CreateRefuses/* CreateAbandons.*
    # -j, patterns, -k and -f, '-' for standard input and output
    Parallel* Patterns.* ArchiveArgument.* Overwrite.* Streams.CreateToStandardOutputWritesTheSameArchive
    Streams.EveryReadingCommandTakesStandardInput Streams.AFileFromStandardInputNeedsAName
    # an archive on a pipe read in one pass, cut anywhere, by -j within --spool-limit
    StreamPass.*
    # hostile archives and names, the names Windows would misread
    Names/RefusedName.* DamagedEntry.* Codes/DamagedArchive.* Missing.* EmptyArchive.* Json.* NotAnArchive.*
    WindowsNames.*
    # extract never replaces the archive it reads, nor follows a link under an entry's name
    ExtractOverTheArchive.* Symlink.*
    # no progress bar off a console (wine draws its own console on a terminal, so the bar itself is not checked)
    ProgressBar.NotForSmallEntriesNotWithQuietNotOffATerminal
    # the same archive as the native zq writes; Ctrl-C leaves no temporary; long paths
    SameArchive.* Interrupted.* LongPaths.*
    # add, delete, rename and merge
    Edit.* */EditChange.* */EditRefusal.*
    # the command line
    */CommandLine.* CommandLine.*
    # --exclude, -T and --null, list's NAMEs and -q, and what create may replace
    CreateExclude.* Chosen.* FilesFrom.* CreateReplaces.*
    # export, import and the digests, which zq.exe is built without, say so
    WithoutLibraries.*)
# A file name holding a control character, which Windows cannot name at all.
set(zq_exe_excluded */CreateRefuses.*/control)
list(JOIN zq_exe_filter ":" zq_exe_filter)
list(JOIN zq_exe_excluded ":" zq_exe_excluded)
string(APPEND zq_exe_filter "-${zq_exe_excluded}")

set(zq_exe_script ${CMAKE_CURRENT_SOURCE_DIR}/zq_exe_test.cmake)
set(zq_exe_prefix ${PROJECT_BINARY_DIR}/windows-zq-wineprefix)
add_test(NAME zq_exe_wine_prefix
         COMMAND ${CMAKE_COMMAND} -DSTEP=prefix -DWINE_PREFIX=${zq_exe_prefix} -P ${zq_exe_script})
set_tests_properties(zq_exe_wine_prefix PROPERTIES FIXTURES_SETUP zq_exe_prefix
                     SKIP_REGULAR_EXPRESSION "ZQ_SKIPPED:" TIMEOUT 300)
foreach(arch i686 x86_64)
  set(args -DARCH=${arch} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DCROSS_DIR=${PROJECT_BINARY_DIR}/windows-zq-${arch}
           -DRUN_DIR=${PROJECT_BINARY_DIR}/windows-zq-run -DWINE_PREFIX=${zq_exe_prefix}
           "-DGENERATOR=${CMAKE_GENERATOR}")
  add_test(NAME zq_exe_build_${arch} COMMAND ${CMAKE_COMMAND} ${args} -DSTEP=build -P ${zq_exe_script})
  add_test(NAME zq_exe_platform_${arch} COMMAND ${CMAKE_COMMAND} ${args} -DSTEP=platform -P ${zq_exe_script})
  add_test(NAME zq_exe_cli_${arch}
           COMMAND ${CMAKE_COMMAND} ${args} -DSTEP=cli -DCLI_TESTS=$<TARGET_FILE:zq_cli_tests>
                   "-DFILTER=${zq_exe_filter}" -P ${zq_exe_script})
  set_tests_properties(zq_exe_build_${arch} PROPERTIES FIXTURES_SETUP zq_exe_${arch}
                       SKIP_REGULAR_EXPRESSION "ZQ_SKIPPED:" TIMEOUT 600)
  set_tests_properties(zq_exe_cli_${arch} zq_exe_platform_${arch} PROPERTIES
                       FIXTURES_REQUIRED "zq_exe_${arch};zq_exe_prefix"
                       SKIP_REGULAR_EXPRESSION "ZQ_SKIPPED:" TIMEOUT 900)
endforeach()
