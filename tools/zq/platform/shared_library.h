// Shared libraries loaded while zq runs, for the commands that need a
// library zq is not linked with (libarchive, libcrypto): loading them only
// there keeps every other run from paying for them at start.
#pragma once

#include <string>

namespace zqtool::platform {

// Loads the library called name and keeps it loaded until the process
// ends: its handle, or nullptr with the system's reason in *why. POSIX: the
// dynamic linker's search. Windows: zq.exe's own directory and the system
// directory only, never the current directory or PATH.
void* load_library(const char* name, std::string* why);

// The address of the function called name in a loaded library, or nullptr.
void* library_function(void* library, const char* name);

}  // namespace zqtool::platform
