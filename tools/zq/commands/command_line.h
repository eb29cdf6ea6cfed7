// zq's command line read: the command, its options and operands, or the
// help, the version or a usage error, which end the run.
#pragma once

#include "commands/command_table.h"
#include "commands/commands.h"

namespace zqtool {

// Reads argv (argc words, the program's name first). Returns -1 with
// *command and *options filled in when a command is to run; else an exit
// status, the help, version or usage error already printed.
int read_command_line(int argc, char** argv, const CommandRow** command, Options* options);

}  // namespace zqtool
