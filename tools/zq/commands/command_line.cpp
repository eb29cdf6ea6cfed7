// zq's command line: every word looked up in the table of options, each
// option applied by one switch, then the checks that take the whole line.
#include "commands/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "zq.h"

namespace zqtool {

namespace {

constexpr int kGoOn = -1;

int usage_error(const std::string& text, const CommandRow* command) {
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
    std::fputs(general_help().c_str(), stdout);
    return kOk;
  }
  if (count > 1) return usage_error("help takes one command", nullptr);
  const CommandRow* command = find_command(words[0]);
  if (command == nullptr) return usage_error(std::string("unknown command '") + words[0] + "'", nullptr);
  std::fputs(command_help(*command).c_str(), stdout);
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

// "/dev/stdin" and "/dev/stdout", and /dev/fd/0 and /dev/fd/1, name the
// streams zq has already: they are taken as "-", so that zq reads or
// writes the stream itself rather than a name that some systems lack, and
// create does not try to make its temporary archive in /dev.
std::string stream_name(const std::string& path, bool output) {
  if (output) return path == "/dev/stdout" || path == "/dev/fd/1" ? "-" : path;
  return path == "/dev/stdin" || path == "/dev/fd/0" ? "-" : path;
}

// Applies one option, spelled as given ("-j", "--jobs"), with its argument
// (empty for a flag); command is nullptr before the command. Returns kGoOn,
// or an exit status to stop with.
int apply_option(const OptionRow& row, const std::string& spelled, const std::string& value,
                 const CommandRow* command, Options* o) {
  switch (row.id) {
    case OptionId::kHelp:
      std::fputs((command == nullptr ? general_help() : command_help(*command)).c_str(), stdout);
      return kOk;
    case OptionId::kVersion:
      return print_version();
    case OptionId::kQuiet:
      g_quiet = true;
      break;
    case OptionId::kVerbose:
      o->verbose = true;
      break;
    case OptionId::kForce:
      o->force = true;
      break;
    case OptionId::kKeep:
      o->keep = true;
      break;
    case OptionId::kRecursive:
      o->recursive = true;
      break;
    case OptionId::kFollowLinks:
      o->follow_links = true;
      break;
    case OptionId::kAs:
      o->pending_as = value;
      o->has_pending_as = true;
      break;
    case OptionId::kShorten:
      o->shorten = true;
      break;
    case OptionId::kJobs:
      if (!parse_jobs(value, &o->jobs)) {
        return usage_error("option '" + spelled + "' needs a number from 1 up, not '" + value + "'", command);
      }
      break;
    case OptionId::kExclude:
      o->excludes.push_back(value);
      break;
    case OptionId::kFilesFrom:
      // Read in where it stands among the operands given so far.
      o->files_from.push_back({stream_name(value, false), o->operands.size()});
      break;
    case OptionId::kNull:
      o->null_names = true;
      break;
    case OptionId::kJson:
      o->json = true;
      break;
    case OptionId::kDigest:
      o->digest = true;
      break;
    case OptionId::kDirectory:
      o->directory = value;
      break;
    case OptionId::kEbcdic:
      o->convert |= ZQ_OPT_EBCDIC_TO_ASCII;
      break;
    case OptionId::kCrlf:
      o->convert |= ZQ_OPT_LF_TO_CRLF;
      break;
    case OptionId::kFixedLines:
      o->convert |= ZQ_OPT_FIXED_LINES;
      break;
    case OptionId::kSpoolLimit:
      if (!parse_size(value, &o->spool_limit)) {
        return usage_error("option '" + spelled + "' needs a size (digits, then K, M or G), not '" + value + "'",
                           command);
      }
      break;
    case OptionId::kVerify:
      o->verify = true;
      break;
    case OptionId::kKeepFirst:
      o->keep_first = true;
      break;
    case OptionId::kFormat:
      o->format = value;
      break;
    case OptionId::kNoManifest:
      o->no_manifest = true;
      break;
    case OptionId::kReport:
    case OptionId::kPartial:
      if (value.empty()) return usage_error("option '" + spelled + "' needs a non-empty argument", command);
      (row.id == OptionId::kReport ? o->report : o->partial) = value;
      break;
  }
  return kGoOn;
}

// The argument of an option that takes one and has none in its own word:
// the next word.
bool next_word(int argc, char** argv, int* i, std::string* value) {
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

// One option word after the command: "--NAME", "--NAME=VALUE", or letters,
// which may be bundled (-qf), the last of them one that takes the rest of
// the word or the next word (-Cdir, -C dir). May take the next word as its
// argument.
int take_option(const CommandRow& c, int argc, char** argv, int* i, Options* o) {
  const std::string word = argv[*i];
  if (word.rfind("--", 0) == 0) {
    std::string name = word.substr(2);
    std::string value;
    const size_t eq = name.find('=');
    const bool has_value = eq != std::string::npos;
    if (has_value) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionRow* row = find_long_option(c.context, name);
    if (row == nullptr || (has_value && row->argument == Argument::kNone)) {
      return usage_error("unknown option '" + word + "' for " + c.name, &c);
    }
    const std::string spelled = "--" + name;
    if (takes_argument(row->argument) && !has_value && !next_word(argc, argv, i, &value)) {
      return usage_error("option '" + spelled + "' needs " + argument_needed(row->argument, false), &c);
    }
    return apply_option(*row, spelled, takes_argument(row->argument) ? value : std::string(), &c, o);
  }
  for (size_t k = 1; k < word.size(); ++k) {
    const std::string spelled = std::string("-") + word[k];
    const OptionRow* row = find_short_option(c.context, word[k]);
    if (row == nullptr) return usage_error("unknown option '" + spelled + "' for " + c.name, &c);
    if (!takes_argument(row->argument)) {
      const int stop = apply_option(*row, spelled, std::string(), &c, o);
      if (stop != kGoOn) return stop;
      continue;
    }
    std::string value = word.substr(k + 1);
    if (value.empty() && !next_word(argc, argv, i, &value)) {
      return usage_error("option '" + spelled + "' needs " + argument_needed(row->argument, true), &c);
    }
    return apply_option(*row, spelled, value, &c, o);
  }
  return kGoOn;
}

// An option before the command: a whole word, "-X" or "--NAME", neither
// bundled nor given a value.
int take_global_option(const std::string& word, Options* o) {
  const OptionRow* row = nullptr;
  if (word.rfind("--", 0) == 0) {
    row = find_long_option(Context::kGlobal, std::string_view(word).substr(2));
  } else if (word.size() == 2) {
    row = find_short_option(Context::kGlobal, word[1]);
  }
  if (row == nullptr) return usage_error("unknown option '" + word + "'", nullptr);
  return apply_option(*row, word, std::string(), nullptr, o);
}

// The checks that take the whole command line.
int check_command_line(const CommandRow& command, Options* options) {
  if (options->has_pending_as) return usage_error("'--as' names the FILE after it, and no FILE follows", &command);
  if (options->force && options->keep) return usage_error("-f and -k exclude each other", &command);
  if (options->null_names && options->files_from.empty()) {
    return usage_error("--null is for the names of -T", &command);
  }
  const bool create = command.context == Context::kCreate;
  // The archive, and create's FILEs; the NAMEs of the other commands are
  // entry names.
  for (size_t k = 0; k < options->operands.size() && (k == 0 || create); ++k) {
    options->operands[k] = stream_name(options->operands[k], create && k == 0);
  }
  // export's OUT may be standard output.
  if (command.context == Context::kExport && options->operands.size() > 1) {
    options->operands[1] = stream_name(options->operands[1], true);
  }
  if (create) {
    size_t from_stdin = 0;
    for (const Options::NameList& list : options->files_from) from_stdin += list.path == "-" ? 1 : 0;
    for (size_t k = 1; k < options->operands.size(); ++k) from_stdin += options->operands[k] == "-" ? 1 : 0;
    if (from_stdin > 1 && !options->files_from.empty()) {
      return usage_error("standard input gives one thing only: one list of -T, or one FILE", &command);
    }
  }
  if (options->digest && command.context == Context::kList && !options->json) {
    return usage_error("--digest lists digests with --json only", &command);
  }
  const int count = static_cast<int>(options->operands.size());
  // With -T the FILEs may all come from the lists.
  if (count < command.min_operands && !(create && count == 1 && !options->files_from.empty())) {
    return usage_error(count == 0 ? "no archive given" : "too few arguments", &command);
  }
  if (command.max_operands >= 0 && count > command.max_operands) {
    return usage_error("too many arguments", &command);
  }
  return kGoOn;
}

}  // namespace

int read_command_line(int argc, char** argv, const CommandRow** command_out, Options* options) {
  const CommandRow* command = nullptr;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool option = !options_end && word.size() > 1 && word[0] == '-';
    if (command == nullptr) {
      if (option) {
        const int stop = take_global_option(word, options);
        if (stop != kGoOn) return stop;
        continue;
      }
      if (word == "help") return print_help(argc - i - 1, argv + i + 1);
      command = find_command(word);
      if (command == nullptr) return usage_error("unknown command '" + word + "'", nullptr);
    } else if (option && word == "--") {
      options_end = true;
    } else if (option) {
      const int stop = take_option(*command, argc, argv, &i, options);
      if (stop != kGoOn) return stop;
    } else {
      options->operands.push_back(word);
      options->stored_as.push_back(options->pending_as);
      if (options->has_pending_as && options->operands.size() == 1) {
        return usage_error("'--as' names the FILE after it, not the archive", command);
      }
      options->pending_as.clear();
      options->has_pending_as = false;
    }
  }
  if (command == nullptr) return usage_error("no command given", nullptr);
  *command_out = command;
  return check_command_line(*command, options);
}

}  // namespace zqtool
