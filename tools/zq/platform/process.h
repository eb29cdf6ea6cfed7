// The process: its arguments and what it holds open.
#pragma once

#include <string>
#include <vector>

namespace zqtool::platform {

// The command line as UTF-8 strings, the program's name first. POSIX:
// argv as it is. Windows: the wide command line, converted (the narrow argv
// of the C runtime is in the ANSI code page, and may be expanded).
std::vector<std::string> command_line(int argc, char** argv);

// The path of a file this process holds open whose last component passes
// is_name (the temporary archive the library's writer just made), or ""
// when there is none or the system cannot tell; the caller then finds it
// another way.
std::string open_file_named(bool (*is_name)(const char* name));

}  // namespace zqtool::platform
