#include "platform/shared_library.h"

#include <dlfcn.h>

namespace zqtool::platform {

void* load_library(const char* name, std::string* why) {
  // RTLD_LOCAL: its symbols, and those of the libraries it brings along,
  // stay out of the way of zq's own.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    *why = error != nullptr ? error : "it could not be loaded";
  }
  return library;
}

void* library_function(void* library, const char* name) { return dlsym(library, name); }

}  // namespace zqtool::platform
