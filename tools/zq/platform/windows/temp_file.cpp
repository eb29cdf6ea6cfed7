// Private temporaries on Windows: files opened for deletion on close, so
// that nothing is left of them whenever the process ends, a kill included
// (the system closes its handles). A spool shares nothing, so no other
// process can open it; a spill file of create -j shares reading and
// writing, since the same process writes it by one handle and reads it
// back by another.
#include "platform/temp_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/windows/wide_text.h"
#include "platform/windows/win_files.h"

namespace zqtool::platform {

namespace {

std::atomic<unsigned> g_counter{0};

// A new file of a name no one else uses, in directory (ending in a
// separator, or "" for the current one): zq-PID-THREAD-N.tmp.
int make_in(const std::string& directory, const char* prefix, DWORD share, File* file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%lu-%lu-%u.tmp", prefix, ::GetCurrentProcessId(), ::GetCurrentThreadId(),
                  g_counter.fetch_add(1));
    HANDLE h = ::CreateFileW(win::file_path(directory + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, share,
                             nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *file = File(win::handle_of(h));
      return 0;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return win::last_errno();
  }
  return EEXIST;
}

std::string with_separator(const std::string& directory) {
  if (directory.empty()) return directory;
  const char last = directory.back();
  return last == '/' || last == '\\' ? directory : directory + "\\";
}

}  // namespace

int private_temp_file(File* file) {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return win::last_errno();
  return make_in(win::narrow(buffer, n), "zq-", 0, file);
}

int spill_file_in(const std::string& directory, File* file) {
  return make_in(with_separator(directory), ".zq-spill-", FILE_SHARE_READ | FILE_SHARE_WRITE, file);
}

}  // namespace zqtool::platform
