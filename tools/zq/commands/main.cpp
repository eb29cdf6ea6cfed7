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
    "  list, l     ARCHIVE [NAME...] list the entries of every archive in the file\n"
    "  extract, x  ARCHIVE [NAME...] extract entries (all when no NAME is given)\n"
    "  cat, p      ARCHIVE NAME...   write entries to standard output\n"
    "  test, t     ARCHIVE [NAME...] decode entries and verify CRC and size\n"
    "  info        ARCHIVE           show the header fields of every archive\n"
    "  add, a      ARCHIVE FILE...   add files to an archive (-f: replace entries)\n"
    "  delete, d   ARCHIVE NAME...   remove entries from an archive\n"
    "  rename      ARCHIVE OLD NEW   give an entry another name\n"
    "  merge       OUT ARCHIVE...    write every entry of the archives into OUT\n"
    "  export      ARCHIVE OUT       write the entries into a tar or zip file\n"
    "  import      IN OUT.zq         write a new archive from a tar, zip or other\n"
    "  recover     DAMAGED OUT       copy every entry that verifies into a new archive\n"
    "  help        [COMMAND]         show this help, or a command's help\n"
    "\n"
    "Options:\n"
    "  -q, --quiet       print nothing but errors (no progress, no summaries)\n"
    "  -h, --help        show this help, or a command's help after the command\n"
    "  -V, --version     show the version\n"
    "\n"
    "ARCHIVE '-' is standard input (standard output for create), as are\n"
    "/dev/stdin and /dev/fd/0 (/dev/stdout and /dev/fd/1). An ARCHIVE\n"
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
    {"create", "c", run_create, 2, -1, "verbose recursive follow-links as shorten jobs exclude files-from null force",
     "Usage: zq create [-v] [-q] [-r] [-L] [-f] [--shorten] [-j N] [--exclude PATTERN] [-T LIST [--null]]\n"
     "                 ARCHIVE [--as NAME] FILE...\n"
     "\n"
     "Writes a new archive holding each FILE as an entry named by its final path\n"
     "component, in the order given (the files of a directory sorted by name).\n"
     "Compressed entries that would grow are stored unchanged. The archive\n"
     "replaces any file of its name only once it is complete; ARCHIVE '-' writes\n"
     "it to standard output. FILE '-' reads standard input, stored under the\n"
     "name --as gives it. An existing file that is not an archive (no archive\n"
     "header at its start) is not replaced without -f; an empty one is.\n"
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
     "  --exclude PATTERN    leave out the files and directories whose name or\n"
     "                       path PATTERN matches (a shell pattern; repeatable)\n"
     "  -T LIST, --files-from=LIST\n"
     "                       store the FILEs named in LIST too, one a line ('-':\n"
     "                       standard input), where -T stands among the FILEs\n"
     "  --null               the names of LIST end with a NUL byte, not a line end\n"
     "  -f, --force          replace an existing file that is not an archive\n"
     "  --shorten            store names longer than 32 bytes under a shortened\n"
     "                       name, the same for the same name, and say so\n"
     "  -v, --verbose        list each entry with its sizes and reduction afterwards\n"
     "  -j N, --jobs=N       compress N files at once (default: one per core, at\n"
     "                       most 10); the archive is the same for every N\n"
     "  -q, --quiet          no progress bar, no notes\n"},
    {"list", "l", run_list, 1, -1, "json digest exclude",
     "Usage: zq list [-q] [--json [--digest]] [--exclude PATTERN] ARCHIVE [NAME...]\n"
     "\n"
     "One line per entry of every archive in the file, or per entry NAME chooses\n"
     "(names or shell patterns): original size, stored size, reduction, method\n"
     "(0 stored, 16 or 18 compressed), line length, CRC and name; then a line of\n"
     "totals (sizes, overall reduction, entries) over the entries listed.\n"
     "\n"
     "  --json              print one JSON document instead, for scripts\n"
     "  --digest            with --json: decode each entry and add its SHA-256 (\"sha256\")\n"
     "  --exclude PATTERN   leave out the entries PATTERN matches (repeatable)\n"
     "  -q, --quiet         no heading and no totals\n"},
    {"extract", "x", run_extract, 1, -1,
     "directory force keep verbose ebcdic crlf fixed-lines jobs exclude spool-limit",
     "Usage: zq extract [-C DIR] [-f|-k] [-v] [-j N] [--exclude PATTERN] [--ebcdic] [--crlf] [--fixed-lines]\n"
     "                  [--spool-limit SIZE] ARCHIVE [NAME...]\n"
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
     "  --spool-limit SIZE        an ARCHIVE read as a stream (a pipe): bytes of its\n"
     "                            entries held in memory for the -j threads at once\n"
     "                            (default 64M; K, M, G: units of 1024, 1024^2, 1024^3)\n"
     "  --ebcdic                  translate the data from EBCDIC to ASCII\n"
     "  --crlf                    write a CR before every LF\n"
     "  --fixed-lines             write CR LF after every line-length bytes\n"
     "  --exclude PATTERN         leave out the entries PATTERN matches (repeatable)\n"
     "  -q, --quiet               no progress bar\n"},
    {"cat", "p", run_cat, 2, -1, "ebcdic crlf fixed-lines exclude",
     "Usage: zq cat [--exclude PATTERN] [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE NAME...\n"
     "\n"
     "Writes the entries NAME chooses (names as zq list shows them, or shell\n"
     "patterns) to standard output, in the order of the file. A CRC or size\n"
     "mismatch is reported after the data (exit 1).\n"
     "\n"
     "  --ebcdic        translate the data from EBCDIC to ASCII\n"
     "  --crlf          write a CR before every LF\n"
     "  --fixed-lines   write CR LF after every line-length bytes\n"
     "  --exclude PATTERN\n"
     "                  leave out the entries PATTERN matches (repeatable)\n"
     "  -q, --quiet     no progress bar\n"},
    {"test", "t", run_test, 1, -1, "jobs digest exclude spool-limit",
     "Usage: zq test [-q] [-j N] [--digest] [--spool-limit SIZE] [--exclude PATTERN] ARCHIVE [NAME...]\n"
     "\n"
     "Decodes the entries NAME chooses (names or shell patterns), or every entry\n"
     "of every archive in the file, and verifies CRC and size; prints a line for\n"
     "each failure and a summary (exit 1 on any failure).\n"
     "\n"
     "  -j N, --jobs=N   decode N entries at once (default: one per core, at most 10)\n"
     "  --digest         print the SHA-256 of each entry that verifies, as\n"
     "                   sha256sum does (\"HEX  NAME\"), so that sha256sum -c can\n"
     "                   check the extracted files; the summary goes to standard\n"
     "                   error then\n"
     "  --exclude PATTERN\n"
     "                   leave out the entries PATTERN matches (repeatable)\n"
     "  --spool-limit SIZE\n"
     "                   an ARCHIVE read as a stream: bytes of its entries held in\n"
     "                   memory for the -j threads at once (default 64M)\n"
     "  -q, --quiet      no summary, no progress bar\n"},
    {"info", nullptr, run_info, 1, 1, "json",
     "Usage: zq info [--json] ARCHIVE\n"
     "\n"
     "For every archive in the file: its offset and header fields (format\n"
     "version, writer level, variant, EBCDIC names, byte order, no_verify, entry\n"
     "count).\n"
     "\n"
     "  --json   print one JSON document instead, for scripts\n"},
    {"add", "a", run_add, 2, -1, "force verify recursive follow-links as shorten",
     "Usage: zq add [-f] [-r] [-L] [--shorten] [--verify] ARCHIVE [--as NAME] FILE...\n"
     "\n"
     "Adds each FILE as an entry at the end of ARCHIVE, named as create names it.\n"
     "A name that the archive holds already (ignoring case, as readers see it)\n"
     "is refused unless -f, which stores the file in the place of that entry.\n"
     "The other entries are copied as they are stored, not compressed again.\n"
     "The new archive is built beside the old one and replaces it only once it\n"
     "is complete; on any failure the old one is left as it was.\n"
     "\n"
     "  -f, --force          replace entries of the same name, keeping their place\n"
     "  -r, --recursive      store the files under each directory FILE\n"
     "  -L, --follow-links   follow symbolic links met under a directory\n"
     "  --as NAME            store the FILE that follows under NAME\n"
     "  --shorten            store names longer than 32 bytes under a shortened name\n"
     "  --verify             decode each entry copied and check its CRC and size\n"
     "  -q, --quiet          no progress bar, no notes\n"},
    {"delete", "d", run_delete, 2, -1, "verify",
     "Usage: zq delete [--verify] ARCHIVE NAME...\n"
     "\n"
     "Removes the entries NAME chooses (names or shell patterns, matched as\n"
     "extract matches them) from ARCHIVE. A NAME that matches nothing changes\n"
     "nothing (exit 1). The other entries are copied as they are stored; the\n"
     "archive is replaced in one step once the new one is complete.\n"
     "\n"
     "  --verify   decode each entry copied and check its CRC and size\n"},
    {"rename", nullptr, run_rename, 3, 3, "verify",
     "Usage: zq rename [--verify] ARCHIVE OLD NEW\n"
     "\n"
     "Gives the one entry OLD chooses (a name or a shell pattern) the name NEW,\n"
     "keeping its place and its stored bytes. NEW must be a name extract can\n"
     "create, of at most 32 bytes, that no other entry has (ignoring case).\n"
     "The archive is replaced in one step once the new one is complete.\n"
     "\n"
     "  --verify   decode each entry copied and check its CRC and size\n"},
    {"merge", nullptr, run_merge, 2, -1, "keep-first verify",
     "Usage: zq merge [--keep-first] [--verify] OUT ARCHIVE...\n"
     "\n"
     "Writes every entry of every archive in each ARCHIVE file, in order, into\n"
     "the one archive OUT, copied as they are stored. A file of several archives\n"
     "thus becomes one. Two entries of one name (ignoring case, as readers see\n"
     "it) are refused, unless --keep-first keeps the first and leaves the others\n"
     "out. OUT replaces any file of its name only once it is complete; it may be\n"
     "one of the ARCHIVE files.\n"
     "\n"
     "  --keep-first   of entries with one name, keep the first\n"
     "  --verify       decode each entry copied and check its CRC and size\n"
     "  -q, --quiet    no notes of entries left out\n"},
    {"export", nullptr, run_export, 2, 2, "format no-manifest force verbose ebcdic crlf fixed-lines",
     "Usage: zq export [--format=FORMAT] [--no-manifest] [-f] [-v] [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE OUT\n"
     "\n"
     "Writes every entry of every archive in the file as a member of OUT, a tar\n"
     "or zip file made by libarchive, under the entry's name, with the member\n"
     "zq-manifest.json last: for each entry its archive, header fields, extra\n"
     "area and the SHA-256 of its bytes. FORMAT is tar, tar.gz, tar.xz, tar.zst\n"
     "or zip; without --format it follows OUT's extension (.tar, .tar.gz, .tgz,\n"
     ".tar.xz, .txz, .tar.zst, .tzst, .zip). OUT '-' writes a tar (or FORMAT) to\n"
     "standard output. Names that extract refuses, and a name given twice, are\n"
     "listed before anything is written (exit 1); an entry that fails its CRC or\n"
     "size check leaves no OUT behind. Record entries lose their record prefixes,\n"
     "as in extract.\n"
     "\n"
     "  --format=FORMAT   the kind of file to write, whatever OUT is called\n"
     "  --no-manifest     leave zq-manifest.json out\n"
     "  -f, --force       replace an existing OUT\n"
     "  -v, --verbose     name each member written\n"
     "  --ebcdic          translate the data from EBCDIC to ASCII\n"
     "  --crlf            write a CR before every LF\n"
     "  --fixed-lines     write CR LF after every line-length bytes\n"
     "  -q, --quiet       no notes, no progress bar\n"},
    {"import", nullptr, run_import, 2, 2, "shorten no-manifest force verbose",
     "Usage: zq import [--shorten] [--no-manifest] [-f] [-v] IN OUT.zq\n"
     "\n"
     "Writes a new archive OUT.zq holding the files of IN, any archive that\n"
     "libarchive reads (tar in every compression, zip, 7z, cpio, ISO 9660; '-'\n"
     "for standard input), each under the final component of its path, as\n"
     "create names files. Directories, links and special files are passed over\n"
     "with a note. Refused before anything is written (exit 2), each listed:\n"
     "paths that are absolute or hold \"..\", names longer than 32 bytes, two\n"
     "members with the same name or names that differ only in case, members\n"
     "over 4294967295 bytes. Where IN holds a zq-manifest.json written by zq\n"
     "export, the entries are written in its order and each member's SHA-256 is\n"
     "checked against it; a mismatch abandons the archive (exit 1).\n"
     "\n"
     "  --shorten       store names longer than 32 bytes under a shortened name\n"
     "  --no-manifest   take zq-manifest.json as an ordinary member\n"
     "  -f, --force     replace OUT.zq even when it is not an archive\n"
     "  -v, --verbose   list each entry with its sizes and reduction afterwards\n"
     "  -q, --quiet     no notes, no progress bar\n"},
    {"recover", nullptr, run_recover, 2, 2, "force report partial",
     "Usage: zq recover [-q] [-f] [--report FILE] [--partial DIR] DAMAGED OUT\n"
     "\n"
     "Rescues what a damaged archive file still holds. Where a header cannot\n"
     "be true, or an entry's data runs past the end of the file, the walk scans\n"
     "forward for the next archive or entry header and goes on from there.\n"
     "Every entry that verifies (CRC and size) is copied into the new archive\n"
     "OUT as it is stored. DAMAGED is never changed, and an existing OUT or\n"
     "report file is replaced only with -f.\n"
     "Prints a line for each entry found (recovered, failed_crc, truncated,\n"
     "unreadable, not_verified or not_copied; walk or scan: how it was\n"
     "found) and for each run of bytes passed over. Entries found by scanning\n"
     "passed a CRC-16, which lets one damaged entry in 65536 through. Exit 0\n"
     "when the file read as whole archives; 1 when damage was found: an entry\n"
     "did not come back, bytes were passed over, entries were found by\n"
     "scanning or an archive holds fewer entries than it counts (OUT holds\n"
     "every entry that verified, and is not written when none did); 2 when a\n"
     "file cannot be opened, read or written.\n"
     "\n"
     "  -f, --force     replace an existing file OUT, and the report's\n"
     "  --report FILE   write the findings as JSON to FILE ('-': standard output)\n"
     "  --partial DIR   write what did decode of each failed entry into DIR,\n"
     "                  as NAME@OFFSET.partial\n"
     "  -q, --quiet     no lines, no summary\n"},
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

// The long options that take an argument, also as --NAME=VALUE.
bool takes_value(const std::string& name) {
  return name == "directory" || name == "as" || name == "jobs" || name == "exclude" || name == "files-from" ||
         name == "format" || name == "spool-limit" || name == "report" || name == "partial";
}

// "/dev/stdin" and "/dev/stdout", and /dev/fd/0 and /dev/fd/1, name the
// streams zq has already: they are taken as "-", so that zq reads or
// writes the stream itself rather than a name that some systems lack, and
// create does not try to make its temporary archive in /dev.
std::string stream_name(const std::string& path, bool output) {
  if (output) return path == "/dev/stdout" || path == "/dev/fd/1" ? "-" : path;
  return path == "/dev/stdin" || path == "/dev/fd/0" ? "-" : path;
}

// -T LIST: read in where it stands among the operands given so far.
void add_files_from(const std::string& list, Options* o) {
  o->files_from.push_back({stream_name(list, false), o->operands.size()});
}

// A size: digits, then K, M or G for units of 1024, 1024^2 or 1024^3; 0
// allowed. False for anything else or for more than 2^48 bytes.
bool parse_size(const std::string& text, uint64_t* size) {
  size_t digits = text.find_first_not_of("0123456789");
  if (text.empty() || digits == 0 || (digits == std::string::npos ? text.size() : digits) > 15) return false;
  if (digits == std::string::npos) digits = text.size();
  uint64_t n = 0;
  for (size_t k = 0; k < digits; ++k) n = n * 10 + static_cast<uint64_t>(text[k] - '0');
  const std::string unit = text.substr(digits);
  int shift = 0;
  if (unit == "K" || unit == "k") {
    shift = 10;
  } else if (unit == "M" || unit == "m") {
    shift = 20;
  } else if (unit == "G" || unit == "g") {
    shift = 30;
  } else if (!unit.empty()) {
    return false;
  }
  if (n > (uint64_t{1} << 48) >> shift) return false;
  *size = n << shift;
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
    if (!takes(c, name.c_str()) || (has_value && !takes_value(name))) {
      return usage_error("unknown option '" + word + "' for " + c.name, &c);
    }
    if (name == "exclude" || name == "files-from") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--" + name + "' needs an argument", &c);
        value = argv[++*i];
      }
      if (name == "exclude") {
        o->excludes.push_back(value);
      } else {
        add_files_from(value, o);
      }
    } else if (name == "null") {
      o->null_names = true;
    } else if (name == "as") {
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
    } else if (name == "report" || name == "partial") {
      if (!has_value) {
        if (*i + 1 >= argc) {
          return usage_error("option '--" + name + "' needs a " + (name == "report" ? "file" : "directory"), &c);
        }
        value = argv[++*i];
      }
      if (value.empty()) return usage_error("option '--" + name + "' needs a non-empty argument", &c);
      (name == "report" ? o->report : o->partial) = value;
    } else if (name == "jobs") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--jobs' needs a number", &c);
        value = argv[++*i];
      }
      if (!parse_jobs(value, &o->jobs)) return usage_error("option '--jobs' needs a number from 1 up, not '" + value + "'", &c);
    } else if (name == "format") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--format' needs a format", &c);
        value = argv[++*i];
      }
      o->format = value;
    } else if (name == "digest") {
      o->digest = true;
    } else if (name == "no-manifest") {
      o->no_manifest = true;
    } else if (name == "spool-limit") {
      if (!has_value) {
        if (*i + 1 >= argc) return usage_error("option '--spool-limit' needs a size", &c);
        value = argv[++*i];
      }
      if (!parse_size(value, &o->spool_limit)) {
        return usage_error("option '--spool-limit' needs a size (digits, then K, M or G), not '" + value + "'", &c);
      }
    } else if (name == "json") {
      o->json = true;
    } else if (name == "verify") {
      o->verify = true;
    } else if (name == "keep-first") {
      o->keep_first = true;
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
    } else if (letter == 'T' && takes(c, "files-from")) {
      if (k + 1 < word.size()) {
        add_files_from(word.substr(k + 1), o);
      } else if (*i + 1 < argc) {
        add_files_from(argv[++*i], o);
      } else {
        return usage_error("option '-T' needs a file", &c);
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
  if (options.null_names && options.files_from.empty()) return usage_error("--null is for the names of -T", command);
  const bool create = command->run == run_create;
  // The archive, and create's FILEs; the NAMEs of the other commands are
  // entry names.
  for (size_t k = 0; k < options.operands.size() && (k == 0 || create); ++k) {
    options.operands[k] = stream_name(options.operands[k], create && k == 0);
  }
  // export's OUT may be standard output.
  if (command->run == run_export && options.operands.size() > 1) {
    options.operands[1] = stream_name(options.operands[1], true);
  }
  if (create) {
    size_t from_stdin = 0;
    for (const Options::NameList& list : options.files_from) from_stdin += list.path == "-" ? 1 : 0;
    for (size_t k = 1; k < options.operands.size(); ++k) from_stdin += options.operands[k] == "-" ? 1 : 0;
    if (from_stdin > 1 && !options.files_from.empty()) {
      return usage_error("standard input gives one thing only: one list of -T, or one FILE", command);
    }
  }
  if (options.digest && std::strcmp(command->name, "list") == 0 && !options.json) {
    return usage_error("--digest lists digests with --json only", command);
  }
  int count = static_cast<int>(options.operands.size());
  // With -T the FILEs may all come from the lists.
  if (count < command->min_operands && !(create && count == 1 && !options.files_from.empty())) {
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
