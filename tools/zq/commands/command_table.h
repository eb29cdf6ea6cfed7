// zq's commands: their names, the operands each takes and their help.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/option_table.h"

namespace zqtool {

struct CommandRow {
  Context context;
  const char* name;
  const char* alias;  // a one-letter name, or nullptr
  int min_operands;
  int max_operands;  // -1: any number
  // The general help's line: the operands, then what the command does.
  const char* operands;
  const char* summary;
  // The command's help: where the texts of its options start, and what
  // stands before them (the usage line and what the command does).
  size_t help_column;
  const char* about;
};

std::span<const CommandRow> command_rows();

// The command of this name or alias, or nullptr.
const CommandRow* find_command(std::string_view word);

// The help of "zq --help", and of "zq COMMAND --help".
std::string general_help();
std::string command_help(const CommandRow& command);

}  // namespace zqtool
