// Open files on Windows: handles of CreateFileW, never inherited by child
// processes, sharing reading, writing and deletion (win_files.h).
#include "platform/file.h"

#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/win_files.h"
#include "platform/windows/win_process.h"

namespace zqtool::platform {

using win::last_errno;
using win::native;

int File::close() {
  if (!handle_.valid()) return 0;
  const HANDLE h = native(release());
  return ::CloseHandle(h) ? 0 : last_errno();
}

int open_for_reading(const std::string& path, File* file) {
  const std::wstring wide = win::file_path(path);
  HANDLE h =
      ::CreateFileW(wide.c_str(), GENERIC_READ, win::kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A directory opens only with backup semantics; opened so, it is one
    // that the caller finds to be a directory, as on POSIX.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      h = ::CreateFileW(wide.c_str(), GENERIC_READ, win::kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
    } else {
      ::SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  *file = File(win::handle_of(h));
  return 0;
}

int info_of(Handle file, FileInfo* info) { return win::info_by_handle(native(file), info); }

int info_at(const std::string& path, bool follow, FileInfo* info) {
  // No access asked: the look works on a file that another program holds
  // without sharing, and on directories (backup semantics).
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const std::wstring wide = win::file_path(path);
  HANDLE h = ::CreateFileW(wide.c_str(), 0, win::kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A name in use beyond any sharing (a page file, say) is still there.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if ((code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) &&
        ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
      *info = FileInfo{};
      info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
      info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      info->mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
      return 0;
    }
    return win::errno_of(code);
  }
  const int err = win::info_by_handle(h, info);
  ::CloseHandle(h);
  return err;
}

namespace {

// One call moves at most this much: a DWORD count, kept well inside it.
constexpr size_t kMostPerCall = size_t{1} << 30;

DWORD count_for(size_t size) { return static_cast<DWORD>(size < kMostPerCall ? size : kMostPerCall); }

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

int64_t read_some(Handle file, void* buffer, size_t size) {
  DWORD got = 0;
  if (!::ReadFile(native(file), buffer, count_for(size), &got, nullptr)) {
    const DWORD code = ::GetLastError();
    // The writer of a pipe is gone: the end of the data.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return -win::errno_of(code);
  }
  return got;
}

// The offset goes in an OVERLAPPED; on a handle opened for synchronous
// calls the call still completes before it returns, and threads reading
// one handle at their own offsets never disturb each other.
int64_t read_at(Handle file, void* buffer, size_t size, uint64_t offset) {
  OVERLAPPED at = at_offset(offset);
  DWORD got = 0;
  if (!::ReadFile(native(file), buffer, count_for(size), &got, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    return -win::errno_of(code);
  }
  return got;
}

int write_all(Handle file, const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(native(file), p, count_for(size), &put, nullptr)) return last_errno();
    if (put == 0) return ENOSPC;
    p += put;
    size -= put;
  }
  return 0;
}

int write_all_at(Handle file, const void* bytes, size_t size, uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    OVERLAPPED at = at_offset(offset);
    DWORD put = 0;
    if (!::WriteFile(native(file), p, count_for(size), &put, &at)) return last_errno();
    if (put == 0) return EIO;
    p += put;
    size -= put;
    offset += put;
  }
  return 0;
}

int rewind(Handle file) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(native(file), zero, nullptr, FILE_BEGIN) ? 0 : last_errno();
}

int truncate_to(Handle file, uint64_t size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(native(file), FileEndOfFileInfo, &end, sizeof end) ? 0 : last_errno();
}

int duplicate(Handle file, File* copy) {
  HANDLE process = ::GetCurrentProcess();
  HANDLE h = nullptr;
  if (!::DuplicateHandle(process, native(file), process, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) return last_errno();
  *copy = File(win::handle_of(h));
  return 0;
}

namespace {

Handle standard(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? Handle{} : win::handle_of(h);
}

}  // namespace

Handle standard_input() { return standard(STD_INPUT_HANDLE); }
Handle standard_output() { return standard(STD_OUTPUT_HANDLE); }
Handle standard_error() { return standard(STD_ERROR_HANDLE); }

bool is_terminal(Handle file) {
  DWORD mode = 0;
  return file.valid() && ::GetConsoleMode(native(file), &mode) != 0;
}

void prepare_standard_streams() {
  win::binary_streams();
  win::utf8_console();
}

}  // namespace zqtool::platform
