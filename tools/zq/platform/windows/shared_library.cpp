#include "platform/shared_library.h"

#include <windows.h>

#include <string>

namespace zqtool::platform {

void* load_library(const char* name, std::string* why) {
  HMODULE library = LoadLibraryA(name);
  if (library == nullptr) *why = "it could not be loaded (Windows error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(library);
}

void* library_function(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace zqtool::platform
