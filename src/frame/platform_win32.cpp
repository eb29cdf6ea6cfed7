// Windows implementation of the platform file layer.
//
// Files are the C runtime's low-level descriptors (_open and friends) in
// binary mode, so no byte is ever translated and every failure comes back as
// the C runtime's own errno value (2 for a missing file, 13 for refused
// access, 24 for too many open files, 28 for a full disk), which hosts
// compare against. The runtime has no replacing rename, so that one
// operation uses MoveFileEx and maps its Windows error code to the errno the
// runtime would have chosen for it.
#if defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "frame/platform.h"

namespace zq {
namespace {

// Descriptors are not inherited by child processes of the host, and the
// runtime's _open shares the file for reading and writing with others (no
// file is locked).
constexpr int kOpenRead = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
constexpr int kCreateNew = _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

int open_read(const char* path, FileHandle* handle) {
  int fd = ::_open(path, kOpenRead);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int create_exclusive(const char* path, FileHandle* handle) {
  // _O_EXCL is CREATE_NEW: an existing name, a link included, is refused
  // with EEXIST and left as it is.
  int fd = ::_open(path, kCreateNew, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int read_bytes(FileHandle handle, void* buffer, uint32_t count, uint32_t* got) {
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    int n = ::_read(descriptor(handle), p + done, count - done);
    if (n < 0) {
      *got = done;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return 0;
}

int write_bytes(FileHandle handle, const void* buffer, uint32_t count, uint32_t* put) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    int n = ::_write(descriptor(handle), p + done, count - done);
    if (n < 0) {
      *put = done;
      return errno;
    }
    if (n == 0) {  // no progress and no error: the device is full
      *put = done;
      return ENOSPC;
    }
    done += static_cast<uint32_t>(n);
  }
  *put = done;
  return 0;
}

int seek(FileHandle handle, int64_t offset, SeekFrom from, uint64_t* position) {
  __int64 r =
      ::_lseeki64(descriptor(handle), offset, from == SeekFrom::start ? SEEK_SET : SEEK_CUR);
  if (r < 0) return errno;
  *position = static_cast<uint64_t>(r);
  return 0;
}

int sync(FileHandle handle) {
  // _commit is FlushFileBuffers: the data is on the disk before the rename
  // makes the archive visible under its name.
  if (::_commit(descriptor(handle)) != 0) return errno;
  return 0;
}

int close_file(FileHandle handle) {
  if (::_close(descriptor(handle)) != 0) return errno;
  return 0;
}

int remove_file(const char* path) {
  if (::_unlink(path) != 0) return errno;
  return 0;
}

// The errno that the C runtime gives each Windows error code a file
// operation can meet; any other code is EINVAL, as in the runtime.
int errno_of(DWORD code) {
  struct Mapping {
    DWORD code;
    int error;
  };
  static constexpr Mapping kMap[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},        {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},   {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_INVALID_HANDLE, EBADF},         {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},           {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_CURRENT_DIRECTORY, EACCES},     {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_NO_MORE_FILES, ENOENT},         {ERROR_WRITE_PROTECT, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES},     {ERROR_LOCK_VIOLATION, EACCES},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_NETWORK_ACCESS_DENIED, EACCES}, {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_FILE_EXISTS, EEXIST},           {ERROR_CANNOT_MAKE, EACCES},
      {ERROR_INVALID_PARAMETER, EINVAL},     {ERROR_DISK_FULL, ENOSPC},
      {ERROR_INVALID_NAME, ENOENT},          {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_BAD_PATHNAME, ENOENT},          {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_FILENAME_EXCED_RANGE, ENOENT},
  };
  for (const Mapping& m : kMap) {
    if (m.code == code) return m.error;
  }
  return EINVAL;
}

int rename_replace(const char* from, const char* to) {
  // One call that replaces an existing target; write-through returns only
  // once the new name is on the disk.
  if (!::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return errno_of(::GetLastError());
  }
  return 0;
}

bool name_taken(const char* path) {
  if (::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  // A name that cannot be looked at may well exist: it is not free.
  DWORD code = ::GetLastError();
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

uint32_t thread_id() { return static_cast<uint32_t>(::GetCurrentThreadId()); }

constexpr FileOps kWin32Ops = {
    open_read,  create_exclusive, read_bytes,     write_bytes, seek,      sync,
    close_file, remove_file,      rename_replace, name_taken,  thread_id,
};

}  // namespace

const FileOps& native_file_ops() { return kWin32Ops; }

}  // namespace zq

#endif
