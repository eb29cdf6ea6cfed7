// zq: command-line parsing, help texts and dispatch to the commands.
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "base/messages.h"
#include "platform/file.h"
#include "platform/process.h"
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
    "  cat, p      ARCHIVE NAME...   write entries to standard output\n"
    "  test, t     ARCHIVE [NAME...] decode entries and verify CRC and size\n"
    "  info        ARCHIVE           show the header fields of every archive\n"
    "  help        [COMMAND]         show this help, or a command's help\n"
    "\n"
    "Options:\n"
    "  -q, --quiet       print nothing but errors (no progress, no summaries)\n"
    "  -h, --help        show this help, or a command's help after the command\n"
    "  -V, --version     show the version\n"
    "\n"
    "ARCHIVE '-' is standard input (standard output for create). An ARCHIVE\n"
    "path without any '.' gets the extension \".zq\" (not '-', nor a path under\n"
    "/dev or /proc). A NAME is an entry name or a shell pattern, matched\n"
    "ignoring case where the archive keeps names in lower case. Exit status:\n"
    "0 success, 1 an entry failed (damaged data, a refused name, a NAME that\n"
    "matched nothing), 2 a usage error or a file that could not be opened or\n"
    "written. Run 'zq help COMMAND' for a command's options; the manual page\n"
    "is zq(1).\n";

struct Command {
  const char* name;
  const char* alias;
  int (*run)(const Options&);
  int min_operands;
  int max_operands;  // -1: any number
  const char* options;  // the long options it takes, space-separated
  const char* help;
};

const Command kCommands[] = {
    {"create", "c", run_create, 2, -1, "verbose recursive follow-links as shorten jobs",
     "Usage: zq create [-v] [-q] [-r] [-L] [--shorten] [-j N] ARCHIVE [--as NAME] FILE...\n"
     "\n"
     "Writes a new archive holding each FILE as an entry named by its final path\n"
     "component, in the order given (the files of a directory sorted by name).\n"
     "Compressed entries that would grow are stored unchanged. The archive\n"
     "replaces any file of its name only once it is complete; ARCHIVE '-' writes\n"
     "it to standard output. FILE '-' reads standard input, stored under the\n"
     "name --as gives it.\n"
     "\n"
     "Refused before anything is written (exit 2), each listed: names longer\n"
     "than 32 bytes, two files with the same name, names that differ only in\n"
     "case (readers see them lower-cased), files that are not regular files or\n"
     "exceed 4294967295 bytes, more than 65535 entries. An archive that would\n"
     "exceed 4294967295 bytes, or a file that cannot be read, abandons the whole\n"
     "archive.\n"
     "\n"
     "  -r, --recursive      store the files under each directory FILE\n"
     "  -L, --follow-links   follow symbolic links met under a directory\n"
     "                       (they are passed over otherwise)\n"
     "  --as NAME            store the FILE that follows under NAME\n"
     "  --shorten            store names longer than 32 bytes under a shortened\n"
     "                       name, the same for the same name, and say so\n"
     "  -v, --verbose        list each entry with its sizes and reduction afterwards\n"
     "  -j N, --jobs=N       compress N files at once (default: one per core, at\n"
     "                       most 10); the archive is the same for every N\n"
     "  -q, --quiet          no progress bar, no notes\n"},
    {"list", "l", run_list, 1, 1, "json",
     "Usage: zq list [--json] ARCHIVE\n"
     "\n"
     "One line per entry of every archive in the file: original size, stored\n"
     "size, reduction, method (0 stored, 16 or 18 compressed), line length, CRC\n"
     "and name; then a line of totals (sizes, overall reduction, entries).\n"
     "\n"
     "  --json   print one JSON document instead, for scripts\n"},
    {"extract", "x", run_extract, 1, -1, "directory force keep verbose ebcdic crlf fixed-lines jobs",
     "Usage: zq extract [-C DIR] [-f|-k] [-v] [-j N] [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE [NAME...]\n"
     "\n"
     "Writes the entries NAME chooses (names or shell patterns), or all entries of\n"
     "every archive in the file, as files in DIR. Each is written to a temporary\n"
     "file and given its name only once its CRC and size are verified; a failed\n"
     "entry leaves no file behind and the other entries are still extracted.\n"
     "Names that are empty, \".\", \"..\", or contain '/', '\\', ':' or a control\n"
     "character are refused, and a symbolic link standing under an entry's name\n"
     "is never followed. Files get the mode 0666 less the umask and the current\n"
     "time: the format keeps neither.\n"
     "\n"
     "  -C DIR, --directory=DIR   extract into DIR (default: the current directory)\n"
     "  -f, --force               replace existing files\n"
     "  -k, --keep                leave existing files alone, without an error\n"
     "  -v, --verbose             name each file written\n"
     "  -j N, --jobs=N            decode N entries at once (default: one per core,\n"
     "                            at most 10)\n"
     "  --ebcdic                  translate the data from EBCDIC to ASCII\n"
     "  --crlf                    write a CR before every LF\n"
     "  --fixed-lines             write CR LF after every line-length bytes\n"
     "  -q, --quiet               no progress bar\n"},
    {"cat", "p", run_cat, 2, -1, "ebcdic crlf fixed-lines",
     "Usage: zq cat [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE NAME...\n"
     "\n"
     "Writes the entries NAME chooses (names as zq list shows them, or shell\n"
     "patterns) to standard output, in the order of the file. A CRC or size\n"
     "mismatch is reported after the data (exit 1).\n"
     "\n"
     "  --ebcdic        translate the data from EBCDIC to ASCII\n"
     "  --crlf          write a CR before every LF\n"
     "  --fixed-lines   write CR LF after every line-length bytes\n"
     "  -q, --quiet     no progress bar\n"},
    {"test", "t", run_test, 1, -1, "jobs",
     "Usage: zq test [-q] [-j N] ARCHIVE [NAME...]\n"
     "\n"
     "Decodes the entries NAME chooses (names or shell patterns), or every entry\n"
     "of every archive in the file, and verifies CRC and size; prints a line for\n"
     "each failure and a summary (exit 1 on any failure).\n"
     "\n"
     "  -j N, --jobs=N   decode N entries at once (default: one per core)\n"
     "  -q, --quiet      no summary, no progress bar\n"},
    {"info", nullptr, run_info, 1, 1, "",
     "Usage: zq info ARCHIVE\n"
     "\n"
     "For every archive in the file: its offset and header fields (format\n"
     "version, writer level, variant, EBCDIC names, byte order, no_verify, entry\n"
     "count).\n"},
};

const Command* find_command(const char* word) {
  for (const Command& c : kCommands) {
    if (std::strcmp(word, c.name) == 0 || (c.alias != nullptr && std::strcmp(word, c.alias) == 0)) return &c;
  }
  return nullptr;
}

bool takes(const Command& c, const char* option) {
  std::string list = std::string(" ") + c.options + " ";
  return list.find(std::string(" ") + option + " ") != std::string::npos;
}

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

// zq help [COMMAND]: the general help, or a command's.
int print_help(int count, char** words) {
  if (count == 0) {
    std::fputs(kUsage, stdout);
    return kOk;
  }
  if (count > 1) return usage_error("help takes one command", nullptr);
  const Command* command = find_command(words[0]);
  if (command == nullptr) return usage_error(std::string("unknown command '") + words[0] + "'", nullptr);
  std::fputs(command->help, stdout);
  return kOk;
}

// A thread count: digits only, 1 or more (larger counts are capped later).
// Summed here rather than by the C library's strtoul, whose code lies apart
// from the rest that zq uses: calling it maps in a window of its pages.
bool parse_jobs(const std::string& text, unsigned* jobs) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned n = 0;
  for (char c : text) n = n * 10 + static_cast<unsigned>(c - '0');
  if (n == 0) return false;
  *jobs = n;
  return true;
}

// Takes one option word (argv[*i]); may consume the next word as its
// argument. Returns -1 to go on, or an exit status to stop with.
int take_option(const Command& c, int argc, char** argv, int* i, Options* o) {
  std::string word = argv[*i];
  if (word.rfind("--", 0) == 0) {
    std::string name = word.substr(2);
    std::string value;
    bool has_value = false;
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
    if (name == "quiet" && !has_value) {
      g_quiet = true;
      return -1;
    }
    if (!takes(c, name.c_str()) || (has_value && name != "directory" && name != "as" && name != "jobs")) {
      return usage_error("unknown option '" + word + "' for " + c.name, &c);
    }
    if (name == "as") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--as' needs a name", &c);
        value = argv[++*i];
      }
      o->pending_as = value;
      o->has_pending_as = true;
    } else if (name == "directory") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--directory' needs a directory", &c);
        value = argv[++*i];
      }
      o->directory = value;
    } else if (name == "jobs") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--jobs' needs a number", &c);
        value = argv[++*i];
      }
      if (!parse_jobs(value, &o->jobs)) return usage_error("option '--jobs' needs a number from 1 up, not '" + value + "'", &c);
    } else if (name == "json") {
      o->json = true;
    } else if (name == "force") {
      o->force = true;
    } else if (name == "verbose") {
      o->verbose = true;
    } else if (name == "keep") {
      o->keep = true;
    } else if (name == "recursive") {
      o->recursive = true;
    } else if (name == "follow-links") {
      o->follow_links = true;
    } else if (name == "shorten") {
      o->shorten = true;
    } else if (name == "ebcdic") {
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
    } else if (letter == 'k' && takes(c, "keep")) {
      o->keep = true;
    } else if (letter == 'r' && takes(c, "recursive")) {
      o->recursive = true;
    } else if (letter == 'L' && takes(c, "follow-links")) {
      o->follow_links = true;
    } else if (letter == 'C' && takes(c, "directory")) {
      if (k + 1 < word.size()) {
        o->directory = word.substr(k + 1);
      } else if (*i + 1 < argc) {
        o->directory = argv[++*i];
      } else {
        return usage_error("option '-C' needs a directory", &c);
      }
      return -1;
    } else if (letter == 'j' && takes(c, "jobs")) {
      std::string value;
      if (k + 1 < word.size()) {
        value = word.substr(k + 1);
      } else if (*i + 1 < argc) {
        value = argv[++*i];
      } else {
        return usage_error("option '-j' needs a number", &c);
      }
      if (!parse_jobs(value, &o->jobs)) return usage_error("option '-j' needs a number from 1 up, not '" + value + "'", &c);
      return -1;
    } else {
      return usage_error(std::string("unknown option '-") + letter + "' for " + c.name, &c);
    }
  }
  return -1;
}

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
    return usage_error("unknown option '" + word + "'", nullptr);
  }
  if (i >= argc) return usage_error("no command given", nullptr);
  if (std::strcmp(argv[i], "help") == 0) return print_help(argc - i - 1, argv + i + 1);
  const Command* command = find_command(argv[i]);
  if (command == nullptr) return usage_error(std::string("unknown command '") + argv[i] + "'", nullptr);

  Options options;
  bool options_end = false;
  for (++i; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_end && std::strcmp(word, "--") == 0) {
      options_end = true;
    } else if (!options_end && word[0] == '-' && word[1] != '\0') {
      int stop = take_option(*command, argc, argv, &i, &options);
      if (stop >= 0) return stop;
    } else {
      options.operands.push_back(word);
      options.stored_as.push_back(options.pending_as);
      if (options.has_pending_as && options.operands.size() == 1) {
        return usage_error("'--as' names the FILE after it, not the archive", command);
      }
      options.pending_as.clear();
      options.has_pending_as = false;
    }
  }
  if (options.has_pending_as) return usage_error("'--as' names the FILE after it, and no FILE follows", command);
  if (options.force && options.keep) return usage_error("-f and -k exclude each other", command);
  int count = static_cast<int>(options.operands.size());
  if (count < command->min_operands) {
    return usage_error(count == 0 ? "no archive given" : "too few arguments", command);
  }
  if (command->max_operands >= 0 && count > command->max_operands) {
    return usage_error("too many arguments", command);
  }
  int status = command->run(options);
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
  for (std::string& a : arguments) words.push_back(a.data());
  words.push_back(nullptr);
  return zqtool::run(static_cast<int>(arguments.size()), words.data());
}
