// The process on POSIX: argv.
#include "platform/process.h"

namespace zqtool::platform {

std::vector<std::string> command_line(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace zqtool::platform
