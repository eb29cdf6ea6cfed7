/*
 * Wraps Windows file calls on UTF-8 paths and open handles so that each reports 0 or an errno
 * value. Paths pass through file_path before the wide call, and a failure goes through errno_of,
 * mostly by way of last_errno. remove_unused reads the Windows code itself, because some codes
 * mean something else there.
 */
#include "platform/windows/win_files.h"

#include <errno.h>

#include "platform/windows/wide_text.h"

namespace zqtool::win {

// Several Windows codes share one errno value, so a caller that must tell them apart has to look
// at the code before converting it.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    // A file another program holds without sharing is refused access, as
    // the C runtime says it (zq's callers keep EBUSY for the archive itself).
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE:
      return ESPIPE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      // Unlisted codes from 19 to 36 count as refused access, the rest as an I/O error:
      // ERROR_NOT_READY (21) gives EACCES, ERROR_GEN_FAILURE (31) too, and 1117 gives EIO.
      return code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES : EIO;
  }
}

// Call it straight after the failed call, since a later Windows call may overwrite the thread's
// last error.
int last_errno() { return errno_of(::GetLastError()); }

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr int64_t kEpochSteps = 116444736000000000LL;

}  // namespace

int info_by_handle(HANDLE handle, platform::FileInfo* info) {
  *info = platform::FileInfo{};
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // FILE_TYPE_UNKNOWN is returned both for a failure and for a type Windows cannot name; only
    // the last error tells them apart.
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return last_errno();
    info->kind = platform::FileKind::kOther;  // a pipe, a console or a device
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return last_errno();
  const DWORD attributes = data.dwFileAttributes;
  // Tested before the directory bit, because a link to a directory carries both attributes.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info->kind = platform::FileKind::kSymlink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info->kind = platform::FileKind::kDirectory;
  } else {
    info->kind = platform::FileKind::kRegular;
  }
  // Two 32-bit halves: high 1 and low 5 give 4294967301. The cast comes first, as shifting a
  // 32-bit value by 32 is undefined.
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  const int64_t steps = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                             data.ftLastWriteTime.dwLowDateTime);
  // Whole seconds since 1970: 116444736020000000 steps give 2. Earlier times come out negative.
  info->mtime = (steps - kEpochSteps) / 10000000;
  info->identity.volume = data.dwVolumeSerialNumber;
  info->identity.index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info->identity.known = true;
  return 0;
}

// On success the caller owns the handle and must close it; on failure *handle is left untouched.
int create_new(const std::string& path, DWORD flags, HANDLE* handle) {
  HANDLE h = ::CreateFileW(file_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                           CREATE_NEW, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  *handle = h;
  return 0;
}

int move(const std::string& from, const std::string& to, bool replace) {
  // Copying is not allowed by these flags, so a move to another volume fails with EXDEV.
  const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  return ::MoveFileExW(file_path(from).c_str(), file_path(to).c_str(), flags) ? 0 : last_errno();
}

int remove_unused(const std::string& path) {
  const std::wstring wide = file_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : errno_of(code);
  }
  // Links are refused along with directories, whatever they point to.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EEXIST;
  // Sharing nothing, the open fails while any handle is open on the file;
  // once it succeeds the file goes when the handle is closed, and no one
  // can open it in between.
  HANDLE h = ::CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // The file may have vanished since its attributes were read, which is the result wanted.
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    // errno_of would turn a sharing violation into EACCES, hiding that the file is in use.
    return code == ERROR_SHARING_VIOLATION ? EBUSY : errno_of(code);
  }
  ::CloseHandle(h);
  return 0;
}

std::string joined(const std::string& path, const std::string& name) {
  if (path.empty() || path == ".") return name;
  // Either separator is kept as it stands: "a/" and "b" give "a/b", while "a" and "b" give "a\b".
  const char last = path.back();
  return last == '/' || last == '\\' ? path + name : path + "\\" + name;
}

}  // namespace zqtool::win
