#include "archive/windows_names.h"

#include <cstring>
#include <initializer_list>

namespace zqtool {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool same_letters(const std::string& text, const char* word) {
  if (text.size() != std::strlen(word)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return true;
}

// A port number as Windows reads it after COM or LPT: 1 to 9, or the UTF-8
// of superscript one, two or three.
bool port_digit(const std::string& rest) {
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

bool device_name(const std::string& name) {
  // Windows looks at what comes before the first dot, spaces at its end
  // left out.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (same_letters(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string prefix = base.substr(0, 3);
  return (same_letters(prefix, "COM") || same_letters(prefix, "LPT")) && port_digit(base.substr(3));
}

}  // namespace

const char* windows_name_reason(const std::string& name) {
  if (name.find(':') != std::string::npos) return "the entry's name contains ':', which Windows reads as a stream of a file";
  if (name.find_first_of("<>\"|?*") != std::string::npos) {
    return "the entry's name contains one of < > \" | ? *, which Windows does not allow in file names";
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return "the entry's name ends in a dot or a space, which Windows drops from file names";
  }
  if (device_name(name)) return "the entry's name is that of a Windows device (CON, PRN, AUX, NUL, COMn, LPTn)";
  return nullptr;
}

}  // namespace zqtool
