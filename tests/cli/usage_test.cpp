// Help, version and usage errors.
#include <gtest/gtest.h>

#include <string>

#include "zq_runner.h"

namespace {

// One row is one run: the words given to zq and what must come of it. The rows below are
// brace-initialised by position, so the fields have to stay in this order.
struct Usage {
  // Becomes the end of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* label;
  // The words after the program's own name; the empty list of the no_command row starts zq with no
  // argument at all.
  std::vector<std::string> args;
  int status;
  // Picks the stream that must hold text; the other one must then stay empty.
  bool on_stdout;
  // Matched as a substring, so a row can pin as much of the message as it needs. The closing
  // newline in "option '--jobs' needs a number\n" matters: without it the row would also accept
  // "needs a number from 1 up".
  const char* text;
};

// The fixture holds no state, since each row makes its own directory in the test body.
class CommandLine : public ::testing::TestWithParam<Usage> {};

TEST_P(CommandLine, StatusAndText) {
  const Usage& u = GetParam();
  // Starts empty, so the archives the rows name do not exist. A row such as list --bogus a.zq
  // therefore has to be refused for its option, not for the absent file, while
  // argument_may_look_like_option relies on missing.zq being absent: -V is taken as the pattern of
  // --exclude, and the message is then about the archive.
  zqtest::TempDir dir;
  zqcli::Run run = zqcli::zq(u.args, dir.path());
  EXPECT_EQ(run.status, u.status);
  const std::string& where = u.on_stdout ? run.out : run.err;
  // Both streams are printed on failure, because a message sent to the wrong one is otherwise hard
  // to tell from a missing message.
  EXPECT_NE(where.find(u.text), std::string::npos) << "out:\n" << run.out << "err:\n" << run.err;
  // An exact comparison: help that also writes a warning fails, and so does an error that puts
  // even a newline on standard output.
  EXPECT_EQ(u.on_stdout ? run.err : run.out, "");
  // Neither help nor a refusal may create anything. The create rows that name a.zq would show here
  // if the archive were opened before the arguments had been checked.
  EXPECT_TRUE(zqcli::names_in(dir.path()).empty());
}

// The rows with status 0 expect standard output and those with status 2 standard error. Bundled
// letters are read from left to right: -vh reaches h and prints help, while -vkh is refused at k
// before h counts. The prefix makes the suite Cases/CommandLine, which keeps it apart from the
// plain CommandLine test below; GoogleTest rejects one suite that mixes two fixture classes. The
// function at the end turns each label into a name such as
// Cases/CommandLine.StatusAndText/help_short.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Usage{"help", {"--help"}, 0, true, "Usage: zq [-q] COMMAND"},
        Usage{"help_short", {"-h"}, 0, true, "extract, x"},
        Usage{"version", {"--version"}, 0, true, "zq " ZQ_TEST_VERSION},
        Usage{"extract_help", {"extract", "--help"}, 0, true, "--fixed-lines"},
        Usage{"create_help", {"c", "-h"}, 0, true, "Usage: zq create"},
        Usage{"list_help", {"l", "--help"}, 0, true, "--json"},
        Usage{"no_command", {}, 2, false, "zq: no command given"},
        Usage{"unknown_command", {"frobnicate"}, 2, false, "zq: unknown command 'frobnicate'"},
        Usage{"no_archive", {"list"}, 2, false, "zq: no archive given"},
        Usage{"unknown_option", {"list", "--bogus", "a.zq"}, 2, false, "unknown option '--bogus' for list"},
        Usage{"wrong_command_option", {"create", "-k", "a.zq", "x"}, 2, false, "unknown option '-k' for create"},
        Usage{"cat_needs_name", {"cat", "a.zq"}, 2, false, "too few arguments"},
        Usage{"info_one_archive", {"info", "a.zq", "b.zq"}, 2, false, "too many arguments"},
        Usage{"null_without_list", {"c", "--null", "a.zq", "x"}, 2, false, "--null is for the names of -T"},
        Usage{"stdin_twice", {"c", "-T", "-", "a.zq", "--as", "x", "/dev/stdin"}, 2, false,
              "standard input gives one thing only"},
        Usage{"list_needs_file", {"c", "a.zq", "-T"}, 2, false, "option '-T' needs a file"},
        Usage{"exclude_needs_pattern", {"x", "a.zq", "--exclude"}, 2, false, "option '--exclude' needs an argument"},
        Usage{"no_exclude_for_info", {"info", "--exclude=x", "a.zq"}, 2, false, "unknown option '--exclude=x' for info"},
        Usage{"create_needs_file", {"create", "a.zq"}, 2, false, "Try 'zq create --help'"},
        Usage{"missing_directory", {"x", "a.zq", "-C"}, 2, false, "needs a directory"},
        Usage{"help_command", {"help"}, 0, true, "help        [COMMAND]"},
        Usage{"help_of_command", {"help", "x"}, 0, true, "-k, --keep"},
        Usage{"help_of_alias", {"help", "c"}, 0, true, "--shorten"},
        Usage{"help_unknown", {"help", "frobnicate"}, 2, false, "zq: unknown command 'frobnicate'"},
        Usage{"help_two", {"help", "x", "c"}, 2, false, "help takes one command"},
        Usage{"keep_and_force", {"x", "-kf", "a.zq"}, 2, false, "-f and -k exclude each other"},
        Usage{"as_needs_a_name", {"c", "--as"}, 2, false, "option '--as' needs a name"},
        // How option words are read: values, bundles, what each argument
        // needs, and the words before the command.
        Usage{"flag_takes_no_value", {"list", "--json=1", "a.zq"}, 2, false, "unknown option '--json=1' for list"},
        Usage{"quiet_takes_no_value", {"list", "--quiet=", "a.zq"}, 2, false, "unknown option '--quiet=' for list"},
        Usage{"help_whatever_its_value", {"x", "--help=x"}, 0, true, "Usage: zq extract"},
        Usage{"help_in_a_bundle", {"c", "-vh"}, 0, true, "Usage: zq create"},
        Usage{"bundle_stops_at_unknown", {"c", "-vkh"}, 2, false, "unknown option '-k' for create"},
        Usage{"version_before_command_only", {"list", "-V", "a.zq"}, 2, false, "unknown option '-V' for list"},
        Usage{"no_bundle_before_command", {"-qh", "list"}, 2, false, "zq: unknown option '-qh'\nTry 'zq --help'."},
        Usage{"no_value_before_command", {"--help=x"}, 2, false, "zq: unknown option '--help=x'\nTry 'zq --help'."},
        Usage{"name_with_a_space", {"list", "--json digest", "a.zq"}, 2, false,
              "unknown option '--json digest' for list"},
        Usage{"argument_may_look_like_option", {"t", "--exclude", "-V", "missing.zq"}, 2, false, "missing.zq"},
        Usage{"jobs_from_one", {"x", "-j0", "a.zq"}, 2, false, "option '-j' needs a number from 1 up, not '0'"},
        Usage{"jobs_digits_only", {"t", "--jobs=4x", "a.zq"}, 2, false,
              "option '--jobs' needs a number from 1 up, not '4x'"},
        Usage{"jobs_needs_a_number", {"t", "a.zq", "--jobs"}, 2, false, "option '--jobs' needs a number\n"},
        Usage{"files_from_needs_an_argument", {"c", "a.zq", "--files-from"}, 2, false,
              "option '--files-from' needs an argument"},
        Usage{"directory_needs_a_directory", {"x", "a.zq", "--directory"}, 2, false,
              "option '--directory' needs a directory"},
        Usage{"format_needs_a_format", {"export", "a.zq", "--format"}, 2, false, "option '--format' needs a format"},
        Usage{"spool_limit_needs_a_size", {"x", "a.zq", "--spool-limit"}, 2, false,
              "option '--spool-limit' needs a size\n"},
        Usage{"report_needs_a_file", {"recover", "d.zq", "o.zq", "--report"}, 2, false,
              "option '--report' needs a file"},
        Usage{"report_not_empty", {"recover", "--report=", "d.zq", "o.zq"}, 2, false,
              "option '--report' needs a non-empty argument"},
        Usage{"partial_needs_a_directory", {"recover", "d.zq", "o.zq", "--partial"}, 2, false,
              "option '--partial' needs a directory"}),
    [](const ::testing::TestParamInfo<Usage>& info) { return std::string(info.param.label); });

// Outside the table because it takes two successful runs and compares contents. Both commands need
// the "--": a word with a leading dash is otherwise read as options, as the -k row for create
// shows.
TEST(CommandLine, DashDashEndsOptions) {
  zqtest::TempDir dir;
  zqcli::write_text(dir.file("-odd.txt"), "odd\n");
  zqcli::Run run = zqcli::zq({"c", "arch.zq", "--", "-odd.txt"}, dir.path());
  // Stops here on failure, as the cat below would only complain about an archive that was not
  // made.
  ASSERT_EQ(run.status, 0) << run.err;
  zqcli::Run cat = zqcli::zq({"cat", "arch.zq", "--", "-odd.txt"}, dir.path());
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, "odd\n");
}

}  // namespace
