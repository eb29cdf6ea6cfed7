// The process on Windows: its arguments from the wide command line.
#include "platform/process.h"

#include "platform/windows/win_process.h"

namespace zqtool::platform {

std::vector<std::string> command_line(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return win::utf8_arguments();
}

}  // namespace zqtool::platform
