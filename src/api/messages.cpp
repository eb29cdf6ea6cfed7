// Sentences for every code the library gives, and its version.
#include <cerrno>
#include <climits>

#include "zq.h"

namespace {

struct Sentence {
  int code;
  const char* text;
};

// The platform's error numbers a file operation of the library can give,
// with the sentences the C library of the system uses for them. The text
// is static: strerror may reuse a buffer and follows the locale.
constexpr Sentence kErrnoSentences[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
#ifdef ETXTBSY
    {ETXTBSY, "Text file busy"},
#endif
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
#ifdef ELOOP
    {ELOOP, "Too many levels of symbolic links"},
#endif
#ifdef EDQUOT
    {EDQUOT, "Disk quota exceeded"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "Value too large for defined data type"},
#endif
};

}  // namespace

extern "C" {

ZQ_API const char* zq_strerror(int code) {
  // The most negative int has no positive twin; it is no code either way.
  if (code == INT_MIN) return "an error of the operating system";
  if (code < 0) code = -code;
  if (code == 0) return "success";
#define ZQ_SENTENCE_(name, value, message) \
  if (code == (value)) return message;
  ZQ_ERROR_LIST(ZQ_SENTENCE_)
#undef ZQ_SENTENCE_
  if (code >= 300 && code <= ZQ_ERR_LAST_) return "a code that this version of the library never raises";
  for (const Sentence& s : kErrnoSentences) {
    if (s.code == code) return s.text;
  }
  return "an error of the operating system";
}

ZQ_API const char* zq_version(void) { return ZQ_VERSION_STRING; }

ZQ_API unsigned zq_version_number(void) { return ZQ_VERSION_NUMBER; }

}  // extern "C"
