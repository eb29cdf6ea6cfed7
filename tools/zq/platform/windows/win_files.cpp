#include "platform/windows/win_files.h"

#include <errno.h>

#include "platform/windows/wide_text.h"

namespace zqtool::win {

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
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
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
    default:
      return code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES : EIO;
  }
}

int last_errno() { return errno_of(::GetLastError()); }

namespace {

Kind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Kind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return Kind::other;
  return Kind::file;
}

HANDLE open_wide(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(file_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

int answer(HANDLE h, HANDLE* handle) {
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  *handle = h;
  return 0;
}

}  // namespace

int look(HANDLE handle, Info* info) {
  *info = Info{};
  const DWORD type = ::GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return last_errno();
    info->kind = Kind::other;  // a pipe, a console or a device
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return last_errno();
  info->kind = kind_of(data.dwFileAttributes);
  info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->volume = data.dwVolumeSerialNumber;
  info->index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  return 0;
}

int look(const std::string& path, Info* info) {
  *info = Info{};
  // No access asked: the look works on a file another program holds
  // without sharing, and on directories (backup semantics).
  HANDLE h = open_wide(path, 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;  // missing
    // A name in use beyond any sharing (a page file, say) is still there.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(file_path(path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        info->kind = kind_of(attributes);
        return 0;
      }
    }
    return errno_of(code);
  }
  const int err = look(h, info);
  ::CloseHandle(h);
  return err;
}

int open_read(const std::string& path, HANDLE* handle) {
  return answer(open_wide(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), handle);
}

int create_new(const std::string& path, HANDLE* handle) {
  return answer(open_wide(path, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL),
                handle);
}

int open_directory(const std::string& path, HANDLE* handle) {
  HANDLE h = open_wide(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  Info info;
  if (int err = look(h, &info); err != 0 || info.kind != Kind::directory) {
    ::CloseHandle(h);
    return err != 0 ? err : ENOTDIR;
  }
  *handle = h;
  return 0;
}

int read_at(HANDLE handle, void* buffer, size_t size, uint64_t offset, size_t* done) {
  *done = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, want, &got, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    return errno_of(code);
  }
  *done = got;
  return 0;
}

int write_all_at(HANDLE handle, const void* buffer, size_t size, uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!::WriteFile(handle, p, want, &put, &at)) return last_errno();
    if (put == 0) return ENOSPC;
    p += put;
    size -= put;
    offset += put;
  }
  return 0;
}

int write_all(HANDLE handle, const void* buffer, size_t size) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!::WriteFile(handle, p, want, &put, nullptr)) return last_errno();
    if (put == 0) return ENOSPC;
    p += put;
    size -= put;
  }
  return 0;
}

int remove_file(const std::string& path) { return ::DeleteFileW(file_path(path).c_str()) ? 0 : last_errno(); }

int remove_directory(const std::string& path) {
  return ::RemoveDirectoryW(file_path(path).c_str()) ? 0 : last_errno();
}

int make_directory(const std::string& path) {
  return ::CreateDirectoryW(file_path(path).c_str(), nullptr) ? 0 : last_errno();
}

int move(const std::string& from, const std::string& to, bool replace) {
  const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  return ::MoveFileExW(file_path(from).c_str(), file_path(to).c_str(), flags) ? 0 : last_errno();
}

int remove_unused(const std::string& path) {
  Info info;
  if (int err = look(path, &info)) return err;
  if (info.kind == Kind::missing) return 0;
  if (info.kind != Kind::file) return EEXIST;
  // Sharing nothing, the open fails while any handle is open on the file;
  // once it succeeds the file goes when the handle is closed, and no one
  // can open it in between.
  HANDLE h = open_wide(path, DELETE, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    return code == ERROR_SHARING_VIOLATION ? EBUSY : errno_of(code);
  }
  ::CloseHandle(h);
  return 0;
}

int list_directory(const std::string& path, std::vector<std::string>* names) {
  const std::string pattern = path.empty() ? std::string("*")
                              : path.back() == '/' || path.back() == '\\' ? path + "*"
                                                                         : path + "\\*";
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(file_path(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : errno_of(code);  // an empty directory (a drive's root)
  }
  int err = 0;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(narrow(name));
  } while (::FindNextFileW(h, &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) err = last_errno();
  ::FindClose(h);
  return err;
}

std::string temp_directory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return ".\\";
  return narrow(buffer, n);
}

}  // namespace zqtool::win
