// The words zq.exe takes from its command line, split as the C runtime
// splits them (without its expansion of * and ?).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_words.h"

namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitAsTheCRuntimeSplits) {
  struct Case {
    const char* line;
    Words words;
  };
  // Backslashes are special only before a quote, where each pair gives one: three and a quote give
  // a backslash and a literal quote, while four give two backslashes and the quote opens a quoted
  // part, keeping the space in "b c". Inside quotes, a doubled quote gives one literal quote and
  // the quoting goes on, so the rest of that line stays one word.
  const Case cases[] = {
      {"zq.exe", {"zq.exe"}},
      {"zq.exe   list\tarch.zq  ", {"zq.exe", "list", "arch.zq"}},
      {"\"C:\\Program Files\\zq\\zq.exe\" t a", {"C:\\Program Files\\zq\\zq.exe", "t", "a"}},
      {"C:\\tools\\zq.exe \"\"", {"C:\\tools\\zq.exe", ""}},
      {"zq \"abc\" d e", {"zq", "abc", "d", "e"}},
      {"zq a\\\\\\b d\"e f\"g h", {"zq", "a\\\\\\b", "de fg", "h"}},
      {"zq a\\\\\\\"b c d", {"zq", "a\\\"b", "c", "d"}},
      {"zq a\\\\\\\\\"b c\" d e", {"zq", "a\\\\b c", "d", "e"}},
      {"zq a\"b\"\" c d", {"zq", "ab\" c d"}},
      {"zq x *.txt \"[ab]*\" C:\\dir\\", {"zq", "x", "*.txt", "[ab]*", "C:\\dir\\"}},
      {"zq \"unclosed quote", {"zq", "unclosed quote"}},
      {"zq caf\xC3\xA9.zq \"na\xC3\xAFve name\"", {"zq", "caf\xC3\xA9.zq", "na\xC3\xAFve name"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zqtool::command_words(c.line), c.words) << c.line;
}

}  // namespace
