// zq: command-line parsing, help texts and dispatch to the commands.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "commands.h"
#include "messages.h"
#include "zq.h"

namespace zqtool {

namespace {

const char kUsage[] =
    "Usage: zq [-q] COMMAND [OPTIONS] ARCHIVE [ARGS]\n"
    "\n"
    "Commands:\n"
    "  create, c   ARCHIVE FILE...   write a new archive holding the files\n"
    "  list, l     ARCHIVE           list the entries of every archive in the file\n"
    "  extract, x  ARCHIVE [NAME...] extract entries (all when no NAME is given)\n"
    "  cat, p      ARCHIVE NAME      write one entry to standard output\n"
    "  test, t     ARCHIVE           decode every entry and verify CRC and size\n"
    "  info        ARCHIVE           show the header fields of every archive\n"
    "\n"
    "Options:\n"
    "  -q, --quiet       print nothing but errors (no progress, no summaries)\n"
    "  -h, --help        show this help, or a command's help after the command\n"
    "  -V, --version     show the version\n"
    "\n"
    "An ARCHIVE path without any '.' gets the extension \".zq\". Exit status:\n"
    "0 success, 1 an entry failed (damaged data, a refused name), 2 a usage\n"
    "error or a file that could not be opened or written. Run 'zq COMMAND\n"
    "--help' for a command's options; the manual page is zq(1).\n";

// One row of the command table. run finds the command by name or alias, take_option checks its
// options, and the operand limits are enforced before the function pointer is called; that
// function's result becomes the exit status.
struct Command {
  const char* name;
  const char* alias;
  int (*run)(const Options&);
  // The archive counts as an operand, so cat, with an archive and a name, has 2 here.
  int min_operands;
  int max_operands;  // -1: any number
  // help and quiet are not listed, because take_option accepts them for every command.
  const char* options;  // the long options it takes, space-separated
  const char* help;
};

// An option added to a row also needs its branch in take_option: a listed name without one would
// be accepted and have no effect. The short letters are matched there separately and look up the
// long name in the row.
const Command kCommands[] = {
    {"create", "c", run_create, 2, -1, "verbose",
     "Usage: zq create [-v] [-q] ARCHIVE FILE...\n"
     "\n"
     "Writes a new archive holding each FILE as an entry named by its final path\n"
     "component. Compressed entries that would grow are stored unchanged. The\n"
     "archive replaces any file of its name only once it is complete.\n"
     "\n"
     "Refused before anything is written (exit 2): names longer than 32 bytes,\n"
     "two files with the same name, names that differ only in case (readers see\n"
     "them lower-cased), files that are not regular files or exceed 268435455\n"
     "bytes. A file that cannot be read abandons the whole archive.\n"
     "\n"
     "  -v, --verbose   list each entry with its sizes and reduction afterwards\n"
     "  -q, --quiet     no progress bar\n"},
    {"list", "l", run_list, 1, 1, "json",
     "Usage: zq list [--json] ARCHIVE\n"
     "\n"
     "One line per entry of every archive in the file: original size, stored\n"
     "size, reduction, method (0 stored, 16 or 18 compressed), line length, CRC\n"
     "and name.\n"
     "\n"
     "  --json   print one JSON document instead, for scripts\n"},
    {"extract", "x", run_extract, 1, -1, "directory force ebcdic crlf fixed-lines",
     "Usage: zq extract [-C DIR] [-f] [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE [NAME...]\n"
     "\n"
     "Writes the named entries, or all entries of every archive in the file, as\n"
     "files in DIR. Each is written to a temporary file and given its name only\n"
     "once its CRC and size are verified; a failed entry leaves no file behind\n"
     "and the other entries are still extracted. Names that are empty, \".\",\n"
     "\"..\", or contain '/', '\\', ':' or a control character are refused, and a\n"
     "symbolic link standing under an entry's name is never followed.\n"
     "\n"
     "  -C DIR, --directory=DIR   extract into DIR (default: the current directory)\n"
     "  -f, --force               replace existing files\n"
     "  --ebcdic                  translate the data from EBCDIC to ASCII\n"
     "  --crlf                    write a CR before every LF\n"
     "  --fixed-lines             write CR LF after every line-length bytes\n"
     "  -q, --quiet               no progress bar\n"},
    {"cat", "p", run_cat, 2, 2, "ebcdic crlf fixed-lines",
     "Usage: zq cat [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE NAME\n"
     "\n"
     "Writes the entry NAME (as zq list shows it) to standard output. A CRC or\n"
     "size mismatch is reported after the data (exit 1).\n"
     "\n"
     "  --ebcdic        translate the data from EBCDIC to ASCII\n"
     "  --crlf          write a CR before every LF\n"
     "  --fixed-lines   write CR LF after every line-length bytes\n"
     "  -q, --quiet     no progress bar\n"},
    {"test", "t", run_test, 1, 1, "",
     "Usage: zq test [-q] ARCHIVE\n"
     "\n"
     "Decodes every entry of every archive in the file and verifies its CRC and\n"
     "size; prints a line for each failure and a summary (exit 1 on any failure).\n"
     "\n"
     "  -q, --quiet   no summary, no progress bar\n"},
    {"info", nullptr, run_info, 1, 1, "",
     "Usage: zq info ARCHIVE\n"
     "\n"
     "For every archive in the file: its offset and header fields (format\n"
     "version, writer level, variant, EBCDIC names, byte order, no_verify, entry\n"
     "count).\n"},
};

// Only the full name or the alias matches, with no abbreviations. The alias is tested for null
// first, since info has none.
const Command* find_command(const char* word) {
  for (const Command& c : kCommands) {
    if (std::strcmp(word, c.name) == 0 || (c.alias != nullptr && std::strcmp(word, c.alias) == 0)) return &c;
  }
  return nullptr;
}

bool takes(const Command& c, const char* option) {
  // The spaces around both the list and the option keep a part of a name from matching: "lines" is
  // not found in " ebcdic crlf fixed-lines ".
  std::string list = std::string(" ") + c.options + " ";
  return list.find(std::string(" ") + option + " ") != std::string::npos;
}

// Reports the text and points to the help of the command, or to the general help while no command
// is known (nullptr). Returns kFatal, so that a caller can report and stop in one return
// statement.
int usage_error(const std::string& text, const Command* command) {
  report_plain(text);
  if (command != nullptr) {
    std::fprintf(stderr, "Try 'zq %s --help'.\n", command->name);
  } else {
    std::fprintf(stderr, "Try 'zq --help'.\n");
  }
  return kFatal;
}

int print_version() {
  // The library's own version: the shared library found at run time may be
  // another build than the headers zq was compiled with.
  std::printf("zq %s (zqwin32 %s)\n", ZQ_VERSION_STRING, zq_version());
  return kOk;
}

// Takes one option word (argv[*i]); may consume the next word as its
// argument. Returns -1 to go on, or an exit status to stop with.
int take_option(const Command& c, int argc, char** argv, int* i, Options* o) {
  std::string word = argv[*i];
  if (word.rfind("--", 0) == 0) {
    std::string name = word.substr(2);
    std::string value;
    bool has_value = false;
    // Split at the first '=', so the value may hold more of them: --directory=a=b gives the
    // directory "a=b".
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "help") {
      std::fputs(c.help, stdout);
      return kOk;
    }
    // With a value, as in --quiet=1, this is passed over and the check below refuses it, as no
    // command lists quiet.
    if (name == "quiet" && !has_value) {
      g_quiet = true;
      return -1;
    }
    // directory is the only long option that may carry a value; --json=1 gets the same message as
    // an option the command does not have.
    if (!takes(c, name.c_str()) || (has_value && name != "directory")) {
      return usage_error("unknown option '" + word + "' for " + c.name, &c);
    }
    if (name == "directory") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--directory' needs a directory", &c);
        // Advances the caller's index too, so that run does not take the directory for an operand.
        // The word is used whatever it looks like, even with a leading '-'.
        value = argv[++*i];
      }
      o->directory = value;
    } else if (name == "json") {
      o->json = true;
    } else if (name == "force") {
      o->force = true;
    } else if (name == "verbose") {
      o->verbose = true;
    } else if (name == "ebcdic") {
      // The conversions are separate flags joined by OR, so several can be asked for in any order.
      o->convert |= ZQ_OPT_EBCDIC_TO_ASCII;
    } else if (name == "crlf") {
      o->convert |= ZQ_OPT_LF_TO_CRLF;
    } else if (name == "fixed-lines") {
      o->convert |= ZQ_OPT_FIXED_LINES;
    }
    return -1;
  }
  // Short options, which may be bundled: -qf, -Cdir, -C dir.
  for (size_t k = 1; k < word.size(); ++k) {
    char letter = word[k];
    if (letter == 'h') {
      std::fputs(c.help, stdout);
      return kOk;
    } else if (letter == 'q') {
      g_quiet = true;
    } else if (letter == 'v' && takes(c, "verbose")) {
      o->verbose = true;
    } else if (letter == 'f' && takes(c, "force")) {
      o->force = true;
    } else if (letter == 'C' && takes(c, "directory")) {
      // C ends the bundle, as whatever follows it is the directory: -fCout sets force and extracts
      // into "out", while -Cf names a directory "f" and does not set force.
      if (k + 1 < word.size()) {
        o->directory = word.substr(k + 1);
      } else if (*i + 1 < argc) {
        o->directory = argv[++*i];
      } else {
        return usage_error("option '-C' needs a directory", &c);
      }
      return -1;
    } else {
      // A letter that is known but not taken by this command ends up here too, as the conditions
      // above test both: -f with list is refused.
      return usage_error(std::string("unknown option '-") + letter + "' for " + c.name, &c);
    }
  }
  return -1;
}

// Works in stages: the options before the command, the command word, then its options and operands
// in any mixture, and last the operand count. The command runs only after all of that has passed,
// so a usage error never leaves work half done.
int run(int argc, char** argv) {
  int i = 1;
  // Options before the command.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    std::string word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(kUsage, stdout);
      return kOk;
    }
    if (word == "-V" || word == "--version") return print_version();
    if (word == "-q" || word == "--quiet") {
      g_quiet = true;
      continue;
    }
    // No command has been chosen at this point, so options of a single command, such as --force,
    // are refused when they stand before it.
    return usage_error("unknown option '" + word + "'", nullptr);
  }
  if (i >= argc) return usage_error("no command given", nullptr);
  const Command* command = find_command(argv[i]);
  if (command == nullptr) return usage_error(std::string("unknown command '") + argv[i] + "'", nullptr);

  Options options;
  bool options_end = false;
  for (++i; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_end && std::strcmp(word, "--") == 0) {
      // Only the first "--" is dropped. Every word after it is an operand, which is how a file
      // named "-v" can be given; a second "--" is an operand as well.
      options_end = true;
    } else if (!options_end && word[0] == '-' && word[1] != '\0') {
      // i is passed by address because an option may consume the next word. Zero stops as well,
      // since that is what the help returns; only -1 goes on.
      int stop = take_option(*command, argc, argv, &i, &options);
      if (stop >= 0) return stop;
    } else {
      // A lone "-" lands here too, as the test above wants a character after the dash.
      options.operands.push_back(word);
    }
  }
  int count = static_cast<int>(options.operands.size());
  // For create with just an archive, the count is 1 against a minimum of 2, giving "too few
  // arguments"; the other message is for no operands at all.
  if (count < command->min_operands) {
    return usage_error(count == 0 ? "no archive given" : "too few arguments", command);
  }
  if (command->max_operands >= 0 && count > command->max_operands) {
    return usage_error("too many arguments", command);
  }
  int status = command->run(options);
  // Standard output is buffered, so a full disk or a closed pipe may show only at this flush;
  // ferror catches a write that failed earlier. Either one overrides the command's own status, so
  // that cut-off output is not reported as success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    report_plain(std::string("standard output: ") + std::strerror(errno));
    status = kFatal;
  }
  return status;
}

}  // namespace

}  // namespace zqtool

int main(int argc, char** argv) { return zqtool::run(argc, argv); }
