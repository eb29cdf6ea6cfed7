// zq's own pattern matcher (for systems without fnmatch) against the C
// library's fnmatch: every pattern of a small alphabet of pattern syntax,
// on names of an alphabet that meets each piece of it, matches the same.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/glob.h"

namespace {

bool fnmatch_says(const std::string& pattern, const std::string& name, bool fold) {
  return fnmatch(pattern.c_str(), name.c_str(), fold ? FNM_CASEFOLD : 0) == 0;
}

TEST(NamePattern, ChosenCases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool fold;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "notes.txt", false, true},   {"*.txt", "notes.TXT", false, false},
      {"*.txt", "notes.TXT", true, true},    {"n?tes.*", "notes.txt", false, true},
      {"*", "", false, true},                {"?", "", false, false},
      {"[a-c]x", "bx", false, true},         {"[!a-c]x", "bx", false, false},
      {"[^a-c]x", "dx", false, true},        {"[]]", "]", false, true},
      {"[!]]", "]", false, false},           {"[a-]", "-", false, true},
      {"[[:digit:]]*", "7up", false, true},  {"[[:upper:]]", "a", true, false},
      {"a\\*b", "a*b", false, true},         {"a\\*b", "axb", false, false},
      {"[", "[", false, true},               {"[ab", "[ab", false, true},
      {"*a*b*c*", "xaybzc", false, true},    {"*a*b*c*", "xaybz", false, false},
      {".*", ".hidden", false, true},        {"*", "a/b", false, true},
      {"caf?", "caf\xC3\xA9", false, false}, {"caf??", "caf\xC3\xA9", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zqtool::glob_matches(c.pattern, c.name, c.fold), c.match) << c.pattern << " " << c.name;
    EXPECT_EQ(fnmatch_says(c.pattern, c.name, c.fold), c.match) << "fnmatch: " << c.pattern << " " << c.name;
  }
}

// Patterns of up to five pieces and names of up to four bytes, each drawn
// from its alphabet by a fixed sequence.
TEST(NamePattern, SameAsFnmatchOnGeneratedPatterns) {
  const std::vector<std::string> pieces = {"a", "B", "-", "]", "[", "!", "^", "\\", "*", "?", "[a-c]", "[!b]", "[]a]",
                                           "[[:alpha:]]", "[A-b]", "[\\]]", "\\*", "[a-]", "[z-a]", ":", "."};
  const std::string letters = "abBAc-]*[.\\";
  uint32_t x = 12345;
  auto next = [&](uint32_t range) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x % range;
  };
  int differences = 0;
  int matched = 0;
  for (int round = 0; round < 200000 && differences < 10; ++round) {
    std::string pattern;
    for (uint32_t k = next(7); k > 0; --k) pattern += pieces[next(static_cast<uint32_t>(pieces.size()))];
    std::string name;
    for (uint32_t k = next(6); k > 0; --k) name += letters[next(static_cast<uint32_t>(letters.size()))];
    for (bool fold : {false, true}) {
      const bool ours = zqtool::glob_matches(pattern, name, fold);
      matched += ours ? 1 : 0;
      if (ours != fnmatch_says(pattern, name, fold)) {
        ADD_FAILURE() << "pattern \"" << pattern << "\" name \"" << name << "\" fold " << fold << ": ours " << ours;
        ++differences;
      }
    }
  }
  // Enough of the pairs match for the comparison to mean something.
  EXPECT_GT(matched, 4000);
}

}  // namespace
