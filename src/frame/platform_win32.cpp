// Windows implementation of the platform file layer.
//
// Files are Windows handles: they never translate a byte (there is no text
// mode below the C runtime), and they are opened sharing reading, writing
// and deletion with every other program, so the library locks nothing that
// others use. A leftover temporary archive is told from a live one by an
// open that shares nothing, which any handle still open on the file refuses.
// Windows calls are never interrupted by signals, so nothing is retried. A
// failure's Windows error code is reported as the errno the C runtime gives
// it (2 for a missing file, 13 for refused access, 24 for too many open
// files, 28 for a full disk), since hosts compare the last-error code with
// those numbers.
#if defined(_WIN32)

#include <errno.h>
#include <io.h>
#include <windows.h>

#include "frame/platform.h"

namespace zq {
namespace {

HANDLE handle_of(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The errno that the C runtime gives a Windows error code (its own mapping,
// for the codes that file operations meet), with one exception: a full disk
// met through a handle (ERROR_HANDLE_DISK_FULL), which the runtime leaves
// to EINVAL, is ENOSPC like ERROR_DISK_FULL.
int errno_of(DWORD code) {
  struct Mapping {
    DWORD code;
    int error;
  };
  static constexpr Mapping kMap[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_ARENA_TRASHED, ENOMEM},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_BLOCK, ENOMEM},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_CURRENT_DIRECTORY, EACCES},
      {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_NO_MORE_FILES, ENOENT},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_NETWORK_ACCESS_DENIED, EACCES},
      {ERROR_BAD_NET_NAME, ENOENT},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_CANNOT_MAKE, EACCES},
      {ERROR_FAIL_I24, EACCES},
      {ERROR_DRIVE_LOCKED, EACCES},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_INVALID_TARGET_HANDLE, EBADF},
      {ERROR_DIRECT_ACCESS_HANDLE, EBADF},
      {ERROR_SEEK_ON_DEVICE, EACCES},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_NOT_LOCKED, EACCES},
      {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_LOCK_FAILED, EACCES},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_FILENAME_EXCED_RANGE, ENOENT},
      {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
  };
  for (const Mapping& m : kMap) {
    if (m.code == code) return m.error;
  }
  // Write protection, sharing and lock violations and the other errors of
  // that block of codes.
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
  return EINVAL;
}

int last_errno() { return errno_of(::GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The handle is not inherited by child processes of the host (no security
// attributes ask for it).
int open_handle(const char* path, DWORD access, DWORD disposition, FileHandle* handle) {
  HANDLE h =
      ::CreateFileA(path, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  *handle = reinterpret_cast<FileHandle>(h);
  return 0;
}

int open_read(const char* path, FileHandle* handle) {
  return open_handle(path, GENERIC_READ, OPEN_EXISTING, handle);
}

int create_exclusive(const char* path, FileHandle* handle) {
  // CREATE_NEW: an existing name, a link included, is refused with EEXIST
  // and left as it is.
  return open_handle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, handle);
}

int read_bytes(FileHandle handle, void* buffer, uint32_t count, uint32_t* got) {
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::ReadFile(handle_of(handle), p + done, count - done, &n, nullptr)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;  // end of the data
      *got = done;
      return errno_of(code);
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return 0;
}

int write_bytes(FileHandle handle, const void* buffer, uint32_t count, uint32_t* put) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::WriteFile(handle_of(handle), p + done, count - done, &n, nullptr)) {
      *put = done;
      return last_errno();
    }
    if (n == 0) {  // no progress and no error: the device is full
      *put = done;
      return ENOSPC;
    }
    done += n;
  }
  *put = done;
  return 0;
}

int seek(FileHandle handle, int64_t offset, SeekFrom from, uint64_t* position) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER reached;
  if (!::SetFilePointerEx(handle_of(handle), distance, &reached,
                          from == SeekFrom::start ? FILE_BEGIN : FILE_CURRENT)) {
    return last_errno();
  }
  *position = static_cast<uint64_t>(reached.QuadPart);
  return 0;
}

int sync(FileHandle handle) {
  // The data is on the disk before the rename makes the archive visible
  // under its name.
  if (!::FlushFileBuffers(handle_of(handle))) return last_errno();
  return 0;
}

int close_file(FileHandle handle) {
  if (!::CloseHandle(handle_of(handle))) return last_errno();
  return 0;
}

int remove_file(const char* path) {
  if (!::DeleteFileA(path)) return last_errno();
  return 0;
}

int rename_replace(const char* from, const char* to) {
  // One call that replaces an existing target; write-through returns only
  // once the new name is on the disk.
  if (!::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_errno();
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

// The writer's own handle marks the file from its create on; the second
// handle keeps it marked between the close of the first and the rename,
// which it does not hinder, since it shares deletion.
int mark_live(FileHandle handle, const char* path, FileHandle* mark) {
  (void)handle;
  return open_handle(path, GENERIC_READ, OPEN_EXISTING, mark);
}

void release(FileHandle mark) { ::CloseHandle(handle_of(mark)); }

int remove_abandoned(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : errno_of(code);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EEXIST;
  // Sharing nothing, the open fails while any handle has the file open, a
  // live writer's above all; once it succeeds the file goes when the handle
  // is closed, and no one can open it in between.
  HANDLE h = ::CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    return code == ERROR_SHARING_VIOLATION ? EBUSY : errno_of(code);
  }
  ::CloseHandle(h);
  return 0;
}

// As remove_abandoned, with a look at the file's last write between the
// open that shares nothing and the deletion, which is asked for on the same
// handle: no writer can come in between.
int remove_stale(const char* path, int64_t min_age) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : errno_of(code);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EEXIST;
  HANDLE h = ::CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    return code == ERROR_SHARING_VIOLATION ? EBUSY : errno_of(code);
  }
  int err = 0;
  FILETIME written;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  if (!::GetFileTime(h, nullptr, nullptr, &written)) {
    err = last_errno();
  } else {
    // FILETIME counts 100-nanosecond steps.
    const auto ticks = [](const FILETIME& t) {
      return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    const int64_t age = (ticks(now) - ticks(written)) / 10000000;
    if (age < (min_age < 0 ? 0 : min_age)) {
      err = EBUSY;
    } else {
      FILE_DISPOSITION_INFO dispose{};
      dispose.DeleteFile = TRUE;
      if (!::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) err = last_errno();
    }
  }
  ::CloseHandle(h);
  return err;
}

int list_directory(const char* dir, void (*visit)(void* context, const char* name), void* context) {
  char pattern[MAX_PATH + 2];
  uint32_t length = 0;
  while (dir[length] != '\0') ++length;
  if (length + 2 > sizeof pattern) return ENAMETOOLONG;
  for (uint32_t i = 0; i < length; ++i) pattern[i] = dir[i];
  pattern[length] = '*';
  pattern[length + 1] = '\0';
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : errno_of(code);
  }
  do {
    const char* name = found.cFileName;
    const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    if (!dots) visit(context, name);
  } while (::FindNextFileA(find, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(find);
  return code == ERROR_NO_MORE_FILES ? 0 : errno_of(code);
}

// Links on Windows are not followed: the archive's own name is replaced.
int final_target(const char* path, char* target, uint32_t size) {
  uint32_t length = 0;
  while (path[length] != '\0') ++length;
  if (length >= size) return ENAMETOOLONG;
  for (uint32_t i = 0; i <= length; ++i) target[i] = path[i];
  return 0;
}

// A new file takes the security of its directory, as the old one did.
int copy_attributes(const char* from, FileHandle handle) {
  (void)from;
  (void)handle;
  return 0;
}

// SetEndOfFile cuts at the file pointer, so the pointer goes there and back.
int truncate_file(FileHandle handle, uint64_t size) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER here;
  if (!::SetFilePointerEx(handle_of(handle), zero, &here, FILE_CURRENT)) return last_errno();
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  int err = 0;
  if (!::SetFilePointerEx(handle_of(handle), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_of(handle))) {
    err = last_errno();
  }
  ::SetFilePointerEx(handle_of(handle), here, nullptr, FILE_BEGIN);
  return err;
}

constexpr FileOps kWin32Ops = {
    open_read,       create_exclusive, read_bytes,  write_bytes,      seek,
    sync,            close_file,       remove_file, rename_replace,   name_taken,
    thread_id,       mark_live,        release,     remove_abandoned, final_target,
    truncate_file,   copy_attributes,  list_directory, remove_stale,
};

}  // namespace

const FileOps& native_file_ops() { return kWin32Ops; }

FileHandle descriptor_handle(int fd) { return static_cast<FileHandle>(_get_osfhandle(fd)); }

// The file pointer of a pipe or a console is not defined: only files on a
// disk seek.
bool handle_seekable(FileHandle handle) { return ::GetFileType(handle_of(handle)) == FILE_TYPE_DISK; }

}  // namespace zq

#endif
