/*
 * Works on names as plain bytes, without touching the file system: cuts a path to its last
 * component, lower-cases ASCII letters, says why an entry name is refused, and completes an
 * archive argument.
 */
#include "names.h"

namespace zqtool {

std::string entry_name_of(const std::string& path) {
  size_t cut = path.find_last_of("/\\:");
  // "dir/a.txt" gives "a.txt"; a path ending in a separator gives an empty name.
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

const char* unsafe_name_reason(const std::string& name) {
  if (name.empty()) return "the entry has an empty name";
  if (name == "." || name == "..") return "the entry's name is a reference to a directory";
  for (char ch : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c == ':') return "the entry's name contains a directory separator";
    if (c < 0x20 || c == 0x7F) return "the entry's name contains a control character";
  }
  return nullptr;
}

std::string archive_path_of(const std::string& argument) {
  return argument.find('.') == std::string::npos ? argument + ".zq" : argument;
}

}  // namespace zqtool
