// The table of zq's options, and the lookups and help made from it.
#include "commands/option_table.h"

#include <cstring>
#include <iterator>

namespace zqtool {

namespace {

// Answers from one constant table which options a context takes and how its help describes them. A
// lookup scans the rows for the context's bit together with a name or a letter, and the help walks
// the same rows in the same order. Three checks run while compiling: the rows of one option agree,
// no two rows compete for a word in one context, and each argument's name has a form that label_of
// can spell. The lookups and the help rely on these checks and do not test for a bad row at run
// time.
constexpr ContextSet kGlobal = in(Context::kGlobal);
constexpr ContextSet kCreate = in(Context::kCreate);
constexpr ContextSet kList = in(Context::kList);
constexpr ContextSet kExtract = in(Context::kExtract);
constexpr ContextSet kCat = in(Context::kCat);
constexpr ContextSet kTest = in(Context::kTest);
constexpr ContextSet kInfo = in(Context::kInfo);
constexpr ContextSet kAdd = in(Context::kAdd);
constexpr ContextSet kDelete = in(Context::kDelete);
constexpr ContextSet kRename = in(Context::kRename);
constexpr ContextSet kMerge = in(Context::kMerge);
constexpr ContextSet kExport = in(Context::kExport);
constexpr ContextSet kImport = in(Context::kImport);
constexpr ContextSet kRecover = in(Context::kRecover);
// One bit for each context but kGlobal: with 14 contexts, (1 << 14) - 1 is 0x3FFF, and clearing
// bit 0 leaves 0x3FFE. A context added before kRecover is taken in by itself, since kContextCount
// is worked out from kRecover.
constexpr ContextSet kEveryCommand = static_cast<ContextSet>(((1u << kContextCount) - 1) & ~unsigned{kGlobal});

using enum OptionId;
using A = Argument;

// In the order each command's help lists its options.
constexpr OptionRow kRows[] = {
    // Before the command.
    {kQuiet, "quiet", 'q', A::kNone, "", kGlobal, "print nothing but errors (no progress, no summaries)"},
    {kHelp, "help", 'h', A::kIgnored, "", kGlobal, "show this help, or a command's help after the command"},
    {kVersion, "version", 'V', A::kNone, "", kGlobal, "show the version"},
    // After any command; its help does not list them.
    {kHelp, "help", 'h', A::kIgnored, "", kEveryCommand, nullptr},
    {kQuiet, "quiet", 'q', A::kNone, "", kInfo | kDelete | kRename, nullptr},

    {kKeepFirst, "keep-first", 0, A::kNone, "", kMerge, "of entries with one name, keep the first"},
    {kForce, "force", 'f', A::kNone, "", kAdd, "replace entries of the same name, keeping their place"},
    {kRecursive, "recursive", 'r', A::kNone, "", kCreate | kAdd, "store the files under each directory FILE"},
    {kFollowLinks, "follow-links", 'L', A::kNone, "", kCreate,
     "follow symbolic links met under a directory\n(they are passed over otherwise)"},
    {kFollowLinks, "follow-links", 'L', A::kNone, "", kAdd, "follow symbolic links met under a directory"},
    {kAs, "as", 0, A::kName, " NAME", kCreate | kAdd, "store the FILE that follows under NAME"},
    {kExclude, "exclude", 0, A::kPattern, " PATTERN", kCreate,
     "leave out the files and directories whose name or\npath PATTERN matches (a shell pattern; repeatable)"},
    {kFilesFrom, "files-from", 'T', A::kList, " LIST", kCreate,
     "store the FILEs named in LIST too, one a line ('-':\nstandard input), where -T stands among the FILEs"},
    {kNull, "null", 0, A::kNone, "", kCreate, "the names of LIST end with a NUL byte, not a line end"},
    {kForce, "force", 'f', A::kNone, "", kCreate, "replace an existing file that is not an archive"},
    {kForce, "force", 'f', A::kNone, "", kMerge, "replace an existing OUT that is not an archive"},
    {kShorten, "shorten", 0, A::kNone, "", kCreate,
     "store names longer than 32 bytes under a shortened\nname, the same for the same name, and say so"},
    {kShorten, "shorten", 0, A::kNone, "", kAdd | kImport, "store names longer than 32 bytes under a shortened name"},
    {kVerify, "verify", 0, A::kNone, "", kAdd | kDelete | kRename | kMerge,
     "decode each entry copied and check its CRC and size"},
    {kNoManifest, "no-manifest", 0, A::kNone, "", kImport, "take zq-manifest.json as an ordinary member"},
    {kForce, "force", 'f', A::kNone, "", kImport, "replace an existing OUT.zq"},
    {kVerbose, "verbose", 'v', A::kNone, "", kCreate | kImport, "list each entry with its sizes and reduction afterwards"},
    {kJobs, "jobs", 'j', A::kCount, " N", kCreate,
     "compress N files at once (default: one per core, at\nmost 10); the archive is the same for every N"},
    {kQuiet, "quiet", 'q', A::kNone, "", kCreate | kAdd, "no progress bar, no notes"},
    {kFormat, "format", 0, A::kFormat, "=FORMAT", kExport, "the kind of file to write, whatever OUT is called"},
    {kNoManifest, "no-manifest", 0, A::kNone, "", kExport, "leave zq-manifest.json out"},
    {kForce, "force", 'f', A::kNone, "", kExport, "replace an existing OUT"},
    {kVerbose, "verbose", 'v', A::kNone, "", kExport, "name each member written"},
    {kDirectory, "directory", 'C', A::kDirectory, " DIR", kExtract,
     "extract into DIR (default: the current directory)"},
    {kForce, "force", 'f', A::kNone, "", kExtract, "replace existing files"},
    {kKeep, "keep", 'k', A::kNone, "", kExtract, "leave existing files alone, without an error"},
    {kVerbose, "verbose", 'v', A::kNone, "", kExtract, "name each file written"},
    {kJobs, "jobs", 'j', A::kCount, " N", kExtract, "decode N entries at once (default: one per core,\nat most 10)"},
    {kSpoolLimit, "spool-limit", 0, A::kSize, " SIZE", kExtract,
     "an ARCHIVE read as a stream (a pipe): bytes of its\nentries held in memory for the -j threads at once\n"
     "(default 64M; K, M, G: units of 1024, 1024^2, 1024^3)"},
    {kEbcdic, "ebcdic", 0, A::kNone, "", kExtract | kCat | kExport, "translate the data from EBCDIC to ASCII"},
    {kCrlf, "crlf", 0, A::kNone, "", kExtract | kCat | kExport, "write a CR before every LF"},
    {kFixedLines, "fixed-lines", 0, A::kNone, "", kExtract | kCat | kExport, "write CR LF after every line-length bytes"},
    {kQuiet, "quiet", 'q', A::kNone, "", kExport | kImport, "no notes, no progress bar"},
    {kJson, "json", 0, A::kNone, "", kList | kInfo, "print one JSON document instead, for scripts"},
    {kDigest, "digest", 0, A::kNone, "", kList, "with --json: decode each entry and add its SHA-256 (\"sha256\")"},
    {kJobs, "jobs", 'j', A::kCount, " N", kTest, "decode N entries at once (default: one per core, at most 10)"},
    {kDigest, "digest", 0, A::kNone, "", kTest,
     "print the SHA-256 of each entry that verifies, as\nsha256sum does (\"HEX  NAME\"), so that sha256sum -c can\n"
     "check the extracted files; the summary goes to standard\nerror then"},
    {kExclude, "exclude", 0, A::kPattern, " PATTERN", kList | kExtract | kCat | kTest,
     "leave out the entries PATTERN matches (repeatable)"},
    {kSpoolLimit, "spool-limit", 0, A::kSize, " SIZE", kTest,
     "an ARCHIVE read as a stream: bytes of its entries held in\nmemory for the -j threads at once (default 64M)"},
    {kQuiet, "quiet", 'q', A::kNone, "", kTest, "no summary, no progress bar"},
    {kQuiet, "quiet", 'q', A::kNone, "", kList, "no heading and no totals"},
    {kQuiet, "quiet", 'q', A::kNone, "", kExtract | kCat, "no progress bar"},
    {kQuiet, "quiet", 'q', A::kNone, "", kMerge, "no notes of entries left out"},
    {kForce, "force", 'f', A::kNone, "", kRecover, "replace an existing file OUT, and the report's"},
    {kReport, "report", 0, A::kFile, " FILE", kRecover, "write the findings as JSON to FILE ('-': standard output)"},
    {kPartial, "partial", 0, A::kDirectory, " DIR", kRecover,
     "write what did decode of each failed entry into DIR,\nas NAME@OFFSET.partial"},
    {kQuiet, "quiet", 'q', A::kNone, "", kRecover, "no lines, no summary"},
};

// Compares the characters, as == on the two pointers would compare addresses; string_view also
// lets this run while compiling. Neither pointer may be null, which holds for name and meta but
// not for help.
constexpr bool same_text(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

// The rows of one option tell the same option: the same name, letter and
// argument.
constexpr bool rows_agree() {
  for (const OptionRow& a : kRows) {
    for (const OptionRow& b : kRows) {
      // A parser that has only the id of a row may then treat every row of that option alike: -j
      // cannot take a number in one command and be a flag in another.
      if (a.id == b.id && (!same_text(a.name, b.name) || a.letter != b.letter || a.argument != b.argument ||
                           !same_text(a.meta, b.meta))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(rows_agree(), "the rows of an option differ in more than contexts and help");

// Every word finds one row at most: no name or letter stands for two rows
// in one context.
constexpr bool lookups_unique() {
  for (size_t i = 0; i < std::size(kRows); ++i) {
    for (size_t k = i + 1; k < std::size(kRows); ++k) {
      const OptionRow& a = kRows[i];
      const OptionRow& b = kRows[k];
      // Rows that share a name are fine while no context has both: --force has one row for create
      // and another for add, with different help.
      if ((a.contexts & b.contexts) == 0) continue;
      // Letter 0 means no letter and must not count as a clash: --keep-first and --verify both
      // have it and both apply to merge.
      if (same_text(a.name, b.name) || (a.letter != 0 && a.letter == b.letter)) return false;
    }
  }
  return true;
}
static_assert(lookups_unique(), "a name or letter has two rows in one context");

// The help spells an option's argument after its letter as "-X META", and
// after the long name of an option with a letter as "--NAME=META".
constexpr bool metas_spelled() {
  for (const OptionRow& r : kRows) {
    const std::string_view meta = r.meta;
    // Fails both ways: an option that takes an argument but does not name it, and a flag that
    // names one.
    if (takes_argument(r.argument) != !meta.empty()) return false;
    // '=' is allowed only without a letter, because label_of drops the first character of meta for
    // an option with a letter and writes its own separators.
    if (!meta.empty() && meta.front() != ' ' && (meta.front() != '=' || r.letter != 0)) return false;
  }
  return true;
}
static_assert(metas_spelled(), "an argument's name in the help is not ' META' or '=META'");

// Spells an option for the help. Letter 'j', name "jobs" and meta " N" give "-j N, --jobs=N";
// without a letter meta is added as it stands, giving "--as NAME" or "--format=FORMAT"; a flag
// gives "-q, --quiet". The calls to substr(1) count on metas_spelled having made sure that the
// first character is a separator.
std::string label_of(const OptionRow& r) {
  const std::string meta = r.meta;
  if (r.letter == 0) return std::string("--") + r.name + meta;
  std::string label = std::string("-") + r.letter;
  if (!meta.empty()) label += " " + meta.substr(1);
  label += std::string(", --") + r.name;
  if (!meta.empty()) label += "=" + meta.substr(1);
  return label;
}

}  // namespace

// The spelling matters for kList alone. The switch has no default, so that a compiler can warn
// when a new kind of argument is not handled; the two kinds that need no argument leave it for the
// last return.
const char* argument_needed(Argument a, bool by_letter) {
  switch (a) {
    case Argument::kPattern:
      return "an argument";
    case Argument::kList:
      return by_letter ? "a file" : "an argument";
    case Argument::kName:
      return "a name";
    case Argument::kDirectory:
      return "a directory";
    case Argument::kFile:
      return "a file";
    case Argument::kCount:
      return "a number";
    case Argument::kFormat:
      return "a format";
    case Argument::kSize:
      return "a size";
    case Argument::kNone:
    case Argument::kIgnored:
      break;
  }
  return "nothing";
}

// The span views the constant table itself, so it and pointers to its rows stay valid for the
// whole run.
std::span<const OptionRow> option_rows() { return kRows; }

// The first match is the only one, as lookups_unique has checked. Names must match in full: "verb"
// does not find "verbose". Rows without help are found too, which is how info takes --quiet though
// its help does not list it.
const OptionRow* find_long_option(Context c, std::string_view name) {
  for (const OptionRow& r : kRows) {
    if (contains(r.contexts, c) && name == r.name) return &r;
  }
  return nullptr;
}

const OptionRow* find_short_option(Context c, char letter) {
  for (const OptionRow& r : kRows) {
    // Without the test for 0, a letter of 0 would match the first row of the context that has no
    // letter.
    if (contains(r.contexts, c) && r.letter != 0 && r.letter == letter) return &r;
  }
  return nullptr;
}

// Adds to the end of text and leaves what is there alone. With column 24, "-j N, --jobs=N" is 14
// characters long, so after the 2 of the indent it gets 8 spaces. "-T LIST, --files-from=LIST" is
// 26 long, and its text starts on the next line.
void append_options_help(Context c, size_t column, std::string* text) {
  for (const OptionRow& r : kRows) {
    // The test for null must come before the loop below, which hands help to strchr.
    if (!contains(r.contexts, c) || r.help == nullptr) continue;
    const std::string label = label_of(r);
    text->append("  ").append(label);
    // Two spaces at least part a label from its text.
    if (2 + label.size() + 2 > column) {
      text->append("\n").append(column, ' ');
    } else {
      // The sizes are unsigned. The test above makes sure that at least 2 is left here; with a
      // weaker test the difference could wrap round to a huge count of spaces.
      text->append(column - 2 - label.size(), ' ');
    }
    // Each turn writes one line of the text, and the last is the one with no '\n' after it. A help
    // text should therefore not end in '\n': that would add a line of nothing but spaces.
    for (const char* line = r.help;;) {
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) {
        text->append(line).append("\n");
        break;
      }
      // Copies up to the '\n' but not the '\n' itself, then indents the line that the next turn
      // writes, so that it starts under the first.
      text->append(line, end).append("\n").append(column, ' ');
      line = end + 1;
    }
  }
}

}  // namespace zqtool
