// Which calls beyond POSIX the back end uses where the system has them:
// files without a name (O_TMPFILE), linking one by its descriptor
// (AT_EMPTY_PATH) or its /proc/self/fd path, renames that swap two names or
// refuse to replace (RENAME_EXCHANGE, RENAME_NOREPLACE), a writeout started
// without waiting (sync_file_range) and the kernel's thread id. Each has a
// fallback of plain POSIX calls; ZQ_PORTABLE_FALLBACKS (a CMake option)
// makes every one of them the fallback, so that the code for systems
// without them is built and tested where they exist.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#if !defined(ZQ_PORTABLE_FALLBACKS) && defined(O_TMPFILE)
#define ZQ_HAS_UNNAMED_FILES 1
#else
#define ZQ_HAS_UNNAMED_FILES 0
#endif

#if !defined(ZQ_PORTABLE_FALLBACKS) && defined(AT_EMPTY_PATH)
#define ZQ_HAS_LINK_BY_DESCRIPTOR 1
#else
#define ZQ_HAS_LINK_BY_DESCRIPTOR 0
#endif

#if !defined(ZQ_PORTABLE_FALLBACKS) && defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
#define ZQ_HAS_RENAME_FLAGS 1
#else
#define ZQ_HAS_RENAME_FLAGS 0
#endif

#if !defined(ZQ_PORTABLE_FALLBACKS) && defined(SYNC_FILE_RANGE_WRITE)
#define ZQ_HAS_SYNC_FILE_RANGE 1
#else
#define ZQ_HAS_SYNC_FILE_RANGE 0
#endif

#if !defined(ZQ_PORTABLE_FALLBACKS) && defined(__linux__) && defined(SYS_gettid)
#define ZQ_HAS_KERNEL_THREAD_ID 1
#else
#define ZQ_HAS_KERNEL_THREAD_ID 0
#endif
