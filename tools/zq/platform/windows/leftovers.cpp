// The sweep on Windows: a file no handle holds is opened sharing nothing,
// which keeps every other open out, its last write looked at on that handle,
// and its deletion asked for on the same handle. Staging directories are
// POSIX zq's only.
#include "platform/leftovers.h"

#include <windows.h>

#include <vector>

#include "platform/directory.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_files.h"

namespace zqtool::platform {

namespace {

int64_t ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

void remove_if_old(const std::string& path) {
  const std::wstring wide = win::file_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  HANDLE h = ::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME written;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100-nanosecond steps.
  if (::GetFileTime(h, nullptr, nullptr, &written) && (ticks(now) - ticks(written)) / 10000000 >= kLeftoverAge) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  }
  ::CloseHandle(h);
}

}  // namespace

void sweep_leftovers(const std::string& archive_path) {
  size_t cut = archive_path.find_last_of("/\\");
  if (cut == std::string::npos && archive_path.size() >= 2 && archive_path[1] == ':') cut = 1;  // "C:name"
  const std::string dir = cut == std::string::npos ? std::string() : archive_path.substr(0, cut + 1);
  std::vector<std::string> names;
  if (list_directory(dir.empty() ? std::string(".") : dir, &names) != 0) return;
  for (const std::string& name : names) {
    if (leftover_form(name.c_str()) == LeftoverForm::kFile) remove_if_old(dir + name);
  }
}

}  // namespace zqtool::platform
