// The words of a Windows command line, split as the C runtime splits them
// for main's argv: words are parted by spaces and tabs; double quotes group
// a word's spaces and are dropped; 2n backslashes before a quote become n
// and the quote groups, 2n+1 become n and a quote; backslashes elsewhere
// stay; inside quotes, "" is one quote. The program's name, first, ends at
// its closing quote or its first space, backslashes as they are. Plain byte
// work on UTF-8 (every special character is ASCII).
#pragma once

#include <string>
#include <vector>

namespace zqtool {

std::vector<std::string> command_words(const std::string& line);

}  // namespace zqtool
