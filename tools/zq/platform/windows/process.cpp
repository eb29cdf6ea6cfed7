// The process on Windows: its arguments from the wide command line.
#include "platform/process.h"

#include "platform/windows/win_process.h"

namespace zqtool::platform {

std::vector<std::string> command_line(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return win::utf8_arguments();
}

// Windows has no listing of a process's open files by name; the caller
// looks for the library's temporary in the directory instead.
std::string open_file_named(bool (*is_name)(const char* name)) {
  (void)is_name;
  return std::string();
}

}  // namespace zqtool::platform
