// The table of zq's commands, and the help texts made from it and from the
// table of options.
#include "commands/command_table.h"

namespace zqtool {

namespace {

// Each row holds the context that selects its options, the name, the alias or nullptr, the least
// and greatest operand counts, the operands and summary for the general help, the column for its
// options help, and the full text. The counts include the archive, and a negative maximum means no
// limit: rename's 3, 3 takes exactly ARCHIVE OLD NEW, while create's 2, -1 takes an archive and
// one or more files. check_command_line enforces them, and relaxes create's minimum to the archive
// alone when -T is given. The general help lists the rows in this order.
constexpr CommandRow kCommands[] = {
    {Context::kCreate, "create", "c", 2, -1, "ARCHIVE FILE...", "write a new archive holding the files", 23,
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
     "archive.\n"},
    {Context::kList, "list", "l", 1, -1, "ARCHIVE [NAME...]", "list the entries of every archive in the file", 22,
     "Usage: zq list [-q] [--json [--digest]] [--exclude PATTERN] ARCHIVE [NAME...]\n"
     "\n"
     "One line per entry of every archive in the file, or per entry NAME chooses\n"
     "(names or shell patterns): original size, stored size, reduction, method\n"
     "(0 stored, 16 or 18 compressed), line length, CRC and name; then a line of\n"
     "totals (sizes, overall reduction, entries) over the entries listed.\n"},
    {Context::kExtract, "extract", "x", 1, -1, "ARCHIVE [NAME...]", "extract entries (all when no NAME is given)", 28,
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
     "time: the format keeps neither.\n"},
    {Context::kCat, "cat", "p", 2, -1, "ARCHIVE NAME...", "write entries to standard output", 18,
     "Usage: zq cat [--exclude PATTERN] [--ebcdic] [--crlf] [--fixed-lines] ARCHIVE NAME...\n"
     "\n"
     "Writes the entries NAME chooses (names as zq list shows them, or shell\n"
     "patterns) to standard output, in the order of the file. A CRC or size\n"
     "mismatch is reported after the data (exit 1).\n"},
    {Context::kTest, "test", "t", 1, -1, "ARCHIVE [NAME...]", "decode entries and verify CRC and size", 19,
     "Usage: zq test [-q] [-j N] [--digest] [--spool-limit SIZE] [--exclude PATTERN] ARCHIVE [NAME...]\n"
     "\n"
     "Decodes the entries NAME chooses (names or shell patterns), or every entry\n"
     "of every archive in the file, and verifies CRC and size; prints a line for\n"
     "each failure and a summary (exit 1 on any failure).\n"},
    {Context::kInfo, "info", nullptr, 1, 1, "ARCHIVE", "show the header fields of every archive", 11,
     "Usage: zq info [--json] ARCHIVE\n"
     "\n"
     "For every archive in the file: its offset and header fields (format\n"
     "version, writer level, variant, EBCDIC names, byte order, no_verify, entry\n"
     "count).\n"},
    {Context::kAdd, "add", "a", 2, -1, "ARCHIVE FILE...", "add files to an archive (-f: replace entries)", 23,
     "Usage: zq add [-f] [-r] [-L] [--shorten] [--verify] ARCHIVE [--as NAME] FILE...\n"
     "\n"
     "Adds each FILE as an entry at the end of ARCHIVE, named as create names it.\n"
     "A name that the archive holds already (ignoring case, as readers see it)\n"
     "is refused unless -f, which stores the file in the place of that entry.\n"
     "The other entries are copied as they are stored, not compressed again.\n"
     "The new archive is built beside the old one and replaces it only once it\n"
     "is complete; on any failure the old one is left as it was.\n"},
    {Context::kDelete, "delete", "d", 2, -1, "ARCHIVE NAME...", "remove entries from an archive", 13,
     "Usage: zq delete [--verify] ARCHIVE NAME...\n"
     "\n"
     "Removes the entries NAME chooses (names or shell patterns, matched as\n"
     "extract matches them) from ARCHIVE. A NAME that matches nothing changes\n"
     "nothing (exit 1). The other entries are copied as they are stored; the\n"
     "archive is replaced in one step once the new one is complete.\n"},
    {Context::kRename, "rename", nullptr, 3, 3, "ARCHIVE OLD NEW", "give an entry another name", 13,
     "Usage: zq rename [--verify] ARCHIVE OLD NEW\n"
     "\n"
     "Gives the one entry OLD chooses (a name or a shell pattern) the name NEW,\n"
     "keeping its place and its stored bytes. NEW must be a name extract can\n"
     "create, of at most 32 bytes, that no other entry has (ignoring case).\n"
     "The archive is replaced in one step once the new one is complete.\n"},
    {Context::kMerge, "merge", nullptr, 2, -1, "OUT ARCHIVE...", "write every entry of the archives into OUT", 17,
     "Usage: zq merge [--keep-first] [--verify] OUT ARCHIVE...\n"
     "\n"
     "Writes every entry of every archive in each ARCHIVE file, in order, into\n"
     "the one archive OUT, copied as they are stored. A file of several archives\n"
     "thus becomes one. Two entries of one name (ignoring case, as readers see\n"
     "it) are refused, unless --keep-first keeps the first and leaves the others\n"
     "out. OUT replaces any file of its name only once it is complete; it may be\n"
     "one of the ARCHIVE files.\n"},
    {Context::kExport, "export", nullptr, 2, 2, "ARCHIVE OUT", "write the entries into a tar or zip file", 20,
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
     "as in extract. An existing OUT is replaced only with -f, and ARCHIVE never.\n"},
    {Context::kImport, "import", nullptr, 2, 2, "IN OUT.zq", "write a new archive from a tar, zip or other", 18,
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
     "checked against it; a mismatch abandons the archive (exit 1). An existing\n"
     "OUT.zq is replaced only with -f, and IN never.\n"},
    {Context::kRecover, "recover", nullptr, 2, 2, "DAMAGED OUT", "copy every entry that verifies into a new archive", 18,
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
     "file cannot be opened, read or written.\n"},
};

// Ends in a single newline; general_help puts another before "Commands:", which makes the blank
// line between them. The commands' own usage lines are not built from this one but stand at the
// head of their rows' texts.
const char kUsageLine[] = "Usage: zq [-q] COMMAND [OPTIONS] ARCHIVE [ARGS]\n";

// What the general help says after the options.
const char kUsageNotes[] =
    "ARCHIVE '-' is standard input (standard output for create), as are\n"
    "/dev/stdin and /dev/fd/0 (/dev/stdout and /dev/fd/1). An ARCHIVE\n"
    "path without any '.' gets the extension \".zq\" (not '-', nor a path under\n"
    "/dev or /proc). A NAME is an entry name or a shell pattern, matched\n"
    "ignoring case where the archive keeps names in lower case. Exit status:\n"
    "0 success, 1 an entry failed (damaged data, a refused name, a NAME that\n"
    "matched nothing), 2 a usage error or a file that could not be opened or\n"
    "written. Run 'zq help COMMAND' for a command's options; the manual page\n"
    "is zq(1).\n";

// The columns of the general help: its commands' operands, their
// summaries, and the texts of the options before the command.
constexpr size_t kOperandsColumn = 14;
// Columns count from the start of the line, the two-space indent included. The operands thus get a
// field of 32 - 14 = 18 characters, of which at least one must stay blank: "ARCHIVE [NAME...]", at
// 17, just fits. A longer operands text in a new row pushes its summary out of line unless this
// column is raised.
constexpr size_t kSummaryColumn = 32;
// Used for the options before the command alone. The help of a single command takes the column
// from its row instead, so changing this value leaves those texts as they are.
constexpr size_t kGlobalOptionsColumn = 20;

// Pads on the right and never cuts. A part as wide as the field or wider still gets one space, so
// it cannot run into the next column, but what follows it then starts further right. With a width
// of 12, "create, c" has 9 characters and gets 3 spaces; a part of 12 would get 1 and end at 13.
// The comparison comes before the subtraction because both sizes are unsigned: 12 - 13 would wrap
// round to a huge count.
void append_padded(std::string* text, const std::string& part, size_t width) {
  text->append(part);
  text->append(part.size() < width ? width - part.size() : 1, ' ');
}

// Builds one line of the command list. The indent is written first and taken off the width of the
// names, 14 - 2 = 12, so that the operands start at column 14 and the summary at column 32. The
// summary comes last and is not wrapped, so its length alone decides how far the line runs.
void append_command_line(std::string* text, const std::string& names, const char* operands, const char* summary) {
  text->append("  ");
  append_padded(text, names, kOperandsColumn - 2);
  append_padded(text, operands, kSummaryColumn - kOperandsColumn);
  text->append(summary).append("\n");
}

}  // namespace

// The span refers to the table itself, which has static storage, so it and pointers into it stay
// valid for the whole run and nobody has to free them.
std::span<const CommandRow> command_rows() { return kCommands; }

// Finds a command by its whole name or its alias, and gives nullptr for any other word, the empty
// one included. The match is exact: "x" and "extract" find the same row, while "extr" and "X" find
// none. The first matching row wins, so a new row's name and alias must differ from those already
// in the table, or it cannot be reached by them.
const CommandRow* find_command(std::string_view word) {
  for (const CommandRow& c : kCommands) {
    // The alias is tested for nullptr first because comparing a string_view with a null pointer
    // would read through it. The name has no such test, so every row must have one.
    if (word == c.name || (c.alias != nullptr && word == c.alias)) return &c;
  }
  return nullptr;
}

// Puts the text together afresh from the two tables at each call, so a new row in kCommands shows
// up here without further work. Nothing is printed: the caller sends the string to standard
// output, both for "zq help" and for the help option before a command.
std::string general_help() {
  std::string text = kUsageLine;
  text += "\nCommands:\n";
  for (const CommandRow& c : kCommands) {
    std::string names = c.name;
    // Gives "create, c" for a row with an alias and plain "info" for one without. The separator is
    // made a std::string because two plain character pointers cannot be joined with +.
    if (c.alias != nullptr) names += std::string(", ") + c.alias;
    append_command_line(&text, names, c.operands, c.summary);
  }
  // help has no row of its own, since read_command_line recognises the word before it calls
  // find_command and no Options are filled in for it. Its line is therefore added by hand, after
  // the table's rows and through the same function, which keeps the columns aligned.
  append_command_line(&text, "help", "[COMMAND]", "show this help, or a command's help");
  text += "\nOptions:\n";
  append_options_help(Context::kGlobal, kGlobalOptionsColumn, &text);
  text += "\n";
  text += kUsageNotes;
  return text;
}

// Serves both "zq help COMMAND" and the help option given after a command, so the two print the
// same text. The row's own text comes first, then the options of its context.
std::string command_help(const CommandRow& command) {
  std::string text = command.about;
  // The row's text already ends its last line, so this newline makes a blank line before the
  // options. A text without that final newline would lose the gap.
  text += "\n";
  // The column is set for each command, such as 11 for info and 28 for extract, so a command with
  // short options does not get the wide gap that another one needs. A change to a command's
  // options may call for a new value in its row.
  append_options_help(command.context, command.help_column, &text);
  return text;
}

}  // namespace zqtool
