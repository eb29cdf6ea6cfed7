// Prints what zq's tables say the command line takes, for the test of the
// bash completion, one line each:
//   commands NAME...                 the commands' names, and "help"
//   options CONTEXT WORD...          the option words taken before the
//                                    command (CONTEXT "-") or after the
//                                    command or alias CONTEXT
//   arguments WORD...                the option words that take the next
//                                    word as their argument
#include <cstdio>
#include <set>
#include <string>

#include "commands/command_table.h"
#include "commands/option_table.h"

namespace {

using zqtool::Context;
using zqtool::OptionRow;

std::set<std::string> words_of(const OptionRow& r) {
  std::set<std::string> words = {std::string("--") + r.name};
  if (r.letter != 0) words.insert(std::string("-") + r.letter);
  return words;
}

void print_line(const char* kind, const std::string& name, const std::set<std::string>& words) {
  std::printf("%s%s%s", kind, name.empty() ? "" : " ", name.c_str());
  for (const std::string& w : words) std::printf(" %s", w.c_str());
  std::printf("\n");
}

std::set<std::string> options_of(Context c) {
  std::set<std::string> words;
  for (const OptionRow& r : zqtool::option_rows()) {
    if (zqtool::contains(r.contexts, c)) words.merge(words_of(r));
  }
  return words;
}

}  // namespace

int main() {
  std::set<std::string> commands = {"help"};
  for (const zqtool::CommandRow& c : zqtool::command_rows()) commands.insert(c.name);
  print_line("commands", "", commands);
  print_line("options", "-", options_of(Context::kGlobal));
  for (const zqtool::CommandRow& c : zqtool::command_rows()) {
    print_line("options", c.name, options_of(c.context));
    if (c.alias != nullptr) print_line("options", c.alias, options_of(c.context));
  }
  std::set<std::string> arguments;
  for (const OptionRow& r : zqtool::option_rows()) {
    if (zqtool::takes_argument(r.argument)) arguments.merge(words_of(r));
  }
  print_line("arguments", "", arguments);
  return 0;
}
