#include "platform/shared_library.h"

#include <windows.h>

#include <string>

namespace zqtool::platform {

void* load_library(const char* name, std::string* why) {
  // Looked for beside zq.exe and in the system directory alone: never in
  // the current directory nor along PATH, where whoever can write a file
  // could put a library of that name for zq to run.
  HMODULE library = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    *why = "it could not be loaded from zq.exe's directory or the system directory (Windows error " +
           std::to_string(GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(library);
}

void* library_function(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace zqtool::platform
