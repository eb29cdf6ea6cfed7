// zq's options, all in one table: each option's long name, its letter, the
// argument it takes, the commands it applies to and its line of help. The
// command line is parsed by looking words up in it, each command's help
// lists its options from it, and the test of the bash completion checks
// the completion against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zqtool {

// Where a word of the command line stands: before the command, or after
// one of the commands.
enum class Context : uint8_t {
  kGlobal,
  kCreate,
  kList,
  kExtract,
  kCat,
  kTest,
  kInfo,
  kAdd,
  kDelete,
  kRename,
  kMerge,
  kExport,
  kImport,
  kRecover,
};
constexpr size_t kContextCount = static_cast<size_t>(Context::kRecover) + 1;

// A set of contexts, one bit each.
using ContextSet = uint16_t;
static_assert(kContextCount <= 16, "a context set holds a bit for each context");
constexpr ContextSet in(Context c) { return static_cast<ContextSet>(1u << static_cast<unsigned>(c)); }
constexpr bool contains(ContextSet set, Context c) { return (set & in(c)) != 0; }

enum class OptionId : uint8_t {
  kHelp,
  kVersion,
  kQuiet,
  kVerbose,
  kForce,
  kKeep,
  kRecursive,
  kFollowLinks,
  kAs,
  kShorten,
  kJobs,
  kExclude,
  kFilesFrom,
  kNull,
  kJson,
  kDigest,
  kDirectory,
  kEbcdic,
  kCrlf,
  kFixedLines,
  kSpoolLimit,
  kVerify,
  kKeepFirst,
  kFormat,
  kNoManifest,
  kReport,
  kPartial,
};

// What follows an option. A flag takes nothing: "--NAME=VALUE" is an
// unknown option, but for --help, which shows the help whatever follows.
// The others take the rest of a short option's word, else the next word,
// or the VALUE of "--NAME=VALUE", else the next word; each kind names what
// is missing when no word is left.
enum class Argument : uint8_t {
  kNone,
  kIgnored,    // --help
  kPattern,    // --exclude: "needs an argument"
  kList,       // -T: "needs a file"; --files-from: "needs an argument"
  kName,       // --as
  kDirectory,  // -C, --partial
  kFile,       // --report
  kCount,      // -j
  kFormat,     // --format
  kSize,       // --spool-limit
};

constexpr bool takes_argument(Argument a) { return a != Argument::kNone && a != Argument::kIgnored; }

// What the message of a missing argument says the option needs ("a file"),
// as the option was spelled: by its letter or by its long name.
const char* argument_needed(Argument a, bool by_letter);

// One option as it applies to some commands. An option that the help of
// different commands describes differently has one row for each
// description, the rows alike but for their contexts and help. A command's
// help lists the rows that apply to it in the order of the table.
struct OptionRow {
  OptionId id;
  const char* name;  // the long name, without "--"
  char letter;       // the short option's letter, or 0
  Argument argument;
  // The argument's name in the help. The help spells the option
  // "-X META, --NAME=META" when it has a letter; else "--NAME" and then
  // meta as written, " META" or "=META".
  const char* meta;
  ContextSet contexts;
  // The help's text, its lines parted by '\n'; nullptr: the option is taken
  // there but not listed.
  const char* help;
};

std::span<const OptionRow> option_rows();

// The row of the option NAME (without "--") or of the letter in context c,
// or nullptr when the option is not one of c's.
const OptionRow* find_long_option(Context c, std::string_view name);
const OptionRow* find_short_option(Context c, char letter);

// Appends the help's list of the options of context c: each line indented
// by two spaces, the texts starting at column (a label too wide for that
// has its line to itself, the text on the next).
void append_options_help(Context c, size_t column, std::string* text);

}  // namespace zqtool
