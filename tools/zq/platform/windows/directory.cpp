// Directories on Windows. There are no calls relative to an open
// directory, so a Directory keeps its absolute path for the calls, and a
// handle on it that does not share deletion: while zq works in it, no one
// can rename or remove it (nor a directory above it) and so send the names
// made there elsewhere.
#include "platform/directory.h"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win_files.h"

namespace zqtool::platform {

Directory::~Directory() {
  if (handle_.valid()) ::CloseHandle(win::native(handle_));
}

int Directory::open(const std::string& path) {
  shown_ = path;
  const std::wstring wide = win::file_path(path);
  HANDLE h = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_errno();
  FileInfo info;
  if (const int err = win::info_by_handle(h, &info); err != 0 || info.kind != FileKind::kDirectory) {
    ::CloseHandle(h);
    return err != 0 ? err : ENOTDIR;
  }
  // The path the calls take: absolute, so that a change of the current
  // directory cannot move it.
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::vector<wchar_t> full(need + 1);
  const DWORD got = need == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), need + 1, full.data(), nullptr);
  if (got == 0 || got > need) {
    const int err = win::last_errno();
    ::CloseHandle(h);
    return err != 0 ? err : ENOENT;
  }
  std::wstring absolute(full.data(), got);
  // The long form is kept as it is: the names joined to it are then taken
  // as they are too.
  system_path_ = win::narrow(absolute);
  handle_ = win::handle_of(h);
  return 0;
}

int Directory::look(const std::string& name, FileInfo* info) const {
  return info_at(win::joined(system_path_, name), false, info);
}

int list_directory(const std::string& dir, std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(win::file_path(win::joined(dir, "*")).c_str(), FindExInfoBasic, &found,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : win::errno_of(code);  // nothing at all (a drive's root)
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->push_back(win::narrow(name));
  } while (::FindNextFileW(h, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(h);
  return code == ERROR_NO_MORE_FILES ? 0 : win::errno_of(code);
}

}  // namespace zqtool::platform
