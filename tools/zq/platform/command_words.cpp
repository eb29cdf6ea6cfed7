/*
 * Splits a command line in one pass of the index i: the program's name first, by its own rule,
 * then the other words, each starting unquoted.
 */
#include "platform/command_words.h"

namespace zqtool {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> command_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  // The program's name: no escapes.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    const size_t close = line.find('"', i + 1);
    program = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    i = close == std::string::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !blank(line[i])) program += line[i++];
  // Pushed even when empty, so the result has at least one word.
  words.push_back(program);

  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          word.append(run / 2, '\\');
          // Three backslashes and a quote give one backslash and a literal quote; after an even
          // run the quote is left unread, and the next turn handles it as a grouping quote.
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(run, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += line[i++];
      }
    }
    // A bare pair of quotes arrives here with word empty and still counts as an argument.
    words.push_back(word);
  }
  return words;
}

}  // namespace zqtool
