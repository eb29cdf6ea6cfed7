// The process: its arguments.
#pragma once

#include <string>
#include <vector>

namespace zqtool::platform {

// The command line as UTF-8 strings, the program's name first. POSIX:
// argv as it is. Windows: the wide command line, converted (the narrow argv
// of the C runtime is in the ANSI code page, and may be expanded).
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace zqtool::platform
