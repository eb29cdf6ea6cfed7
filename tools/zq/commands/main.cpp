// zq: reads the command line and runs the command it names.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "platform/file.h"
#include "platform/process.h"

namespace zqtool {

namespace {

// Turns the process's arguments into one exit status. main sets up the standard streams and builds
// an argument array of its own, run has that array parsed into a command row and its options, and
// run_command picks the function to call by the row's context. Parsing can end the program before
// a command runs.
int run_command(Context command, const Options& options) {
  switch (command) {
    case Context::kCreate:
      return run_create(options);
    case Context::kList:
      return run_list(options);
    case Context::kExtract:
      return run_extract(options);
    case Context::kCat:
      return run_cat(options);
    case Context::kTest:
      return run_test(options);
    case Context::kInfo:
      return run_info(options);
    case Context::kAdd:
      return run_add(options);
    case Context::kDelete:
      return run_delete(options);
    case Context::kRename:
      return run_rename(options);
    case Context::kMerge:
      return run_merge(options);
    case Context::kExport:
      return run_export(options);
    case Context::kImport:
      return run_import(options);
    case Context::kRecover:
      return run_recover(options);
    case Context::kGlobal:
      break;
  }
  return kFatal;
}

int run(int argc, char** argv) {
  const CommandRow* command = nullptr;
  Options options;
  const int stop = read_command_line(argc, argv, &command, &options);
  // Zero is a status too, so a parse that ends in success also returns here, before command, which
  // starts out null, is dereferenced.
  if (stop >= 0) return stop;
  int status = run_command(command->context, options);
  // Buffered output may fail only at the flush, and ferror remembers a write that failed earlier;
  // either one overrides the command's own status.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_plain(std::string("standard output: ") + std::strerror(errno));
    status = kFatal;
  }
  return status;
}

}  // namespace

}  // namespace zqtool

int main(int argc, char** argv) {
  zqtool::platform::prepare_standard_streams();
  // The arguments as UTF-8, in strings that live until the end.
  std::vector<std::string> arguments = zqtool::platform::command_line(argc, argv);
  std::vector<char*> words;
  // The pointers reach into arguments, which must not grow or change after this.
  for (std::string& a : arguments) words.push_back(a.data());
  words.push_back(nullptr);
  return zqtool::run(static_cast<int>(arguments.size()), words.data());
}
