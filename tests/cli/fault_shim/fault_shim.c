/* Loaded into zq with LD_PRELOAD by the fault tests: system calls that
 * behave as a signal or a failing disk can make them, as ZQ_TEST_FAULT
 * chooses (a word, or several separated by commas):
 *   close_eintr    every close of a descriptor above 2 closes it and then
 *                  reports EINTR, as Linux does when a signal comes in the
 *                  middle;
 *   lseek_eintr    every other lseek reports EINTR without moving;
 *   staging_eio    an open of a directory whose name begins with ".zq-" and
 *                  ends with ".d" fails with EIO;
 *   pwrite_enospc  a positioned write that reaches past the first 8 KiB of
 *                  a file fails with ENOSPC, as on a full disk;
 *   write_enospc   so does a write at a regular file's own offset;
 *   no_libcrypto   a dlopen of a library whose name begins with
 *                  "libcrypto" fails as for a library that is not
 *                  installed. */
/* Both names of each call are defined here, so neither may stand for the
 * other. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int fault_on(const char *word) {
  const char *faults = getenv("ZQ_TEST_FAULT");
  if (faults == NULL) return 0;
  const size_t n = strlen(word);
  for (const char *p = strstr(faults, word); p != NULL; p = strstr(p + 1, word)) {
    if ((p == faults || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return 1;
  }
  return 0;
}

static int staging_name(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash != NULL ? slash + 1 : path;
  const size_t n = strlen(name);
  return strncmp(name, ".zq-", 4) == 0 && n > 6 && strcmp(name + n - 2, ".d") == 0;
}

int close(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  const int r = real(fd);
  if (r == 0 && fd > 2 && fault_on("close_eintr")) {
    errno = EINTR;
    return -1;
  }
  return r;
}

static atomic_uint lseek_calls;

static int lseek_fails(void) { return fault_on("lseek_eintr") && atomic_fetch_add(&lseek_calls, 1) % 2 == 0; }

off_t lseek(int fd, off_t offset, int whence) {
  static off_t (*real)(int, off_t, int);
  if (real == NULL) real = (off_t (*)(int, off_t, int))dlsym(RTLD_NEXT, "lseek");
  if (lseek_fails()) {
    errno = EINTR;
    return -1;
  }
  return real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  static off64_t (*real)(int, off64_t, int);
  if (real == NULL) real = (off64_t (*)(int, off64_t, int))dlsym(RTLD_NEXT, "lseek64");
  if (lseek_fails()) {
    errno = EINTR;
    return -1;
  }
  return real(fd, offset, whence);
}

static int open_fails(const char *path, int flags) {
  return (flags & O_DIRECTORY) != 0 && staging_name(path) && fault_on("staging_eio");
}

int openat(int dirfd, const char *path, int flags, ...) {
  static int (*real)(int, const char *, int, ...);
  if (real == NULL) real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  if (open_fails(path, flags)) {
    errno = EIO;
    return -1;
  }
  return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  return openat(dirfd, path, flags, mode);
}

static int pwrite_fails(off64_t offset, size_t count) {
  return offset + (off64_t)count > 8192 && fault_on("pwrite_enospc");
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void *, size_t, off_t);
  if (real == NULL) real = (ssize_t (*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  if (pwrite_fails(offset, count)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
  static ssize_t (*real)(int, const void *, size_t, off64_t);
  if (real == NULL) real = (ssize_t (*)(int, const void *, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
  if (pwrite_fails(offset, count)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, count, offset);
}

void *dlopen(const char *name, int flags) {
  static void *(*real)(const char *, int);
  if (real == NULL) real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
  const char *slash = name != NULL ? strrchr(name, '/') : NULL;
  const char *file = slash != NULL ? slash + 1 : name;
  /* A name that no system has, for the loader's own failure and message. */
  if (file != NULL && strncmp(file, "libcrypto", 9) == 0 && fault_on("no_libcrypto")) {
    return real("libzq-test-absent-libcrypto.so.0", flags);
  }
  return real(name, flags);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  static ssize_t (*real)(int, const void *, size_t);
  if (real == NULL) real = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
  if (fd > 2 && fault_on("write_enospc")) {
    struct stat st;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && at + (off_t)count > 8192) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(fd, buffer, count);
}
