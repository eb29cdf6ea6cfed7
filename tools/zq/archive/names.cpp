#include "archive/names.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>

#include "archive/windows_names.h"
#include "zq.h"

namespace zqtool {

std::string entry_name_of(const std::string& path) {
  // The library reads the path up to its first NUL, as the system does.
  const int length = zq_entry_name_of(path.c_str(), nullptr, 0);
  if (length < 0) return std::string();
  const size_t cut = std::strlen(path.c_str());
  return path.substr(cut - static_cast<size_t>(length), static_cast<size_t>(length));
}

std::string folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

const char* unsafe_name_reason(const std::string& name) {
  // The library's rule, which its writer follows by default. It reads the
  // name up to its first NUL, itself a control character: a separator or a
  // control byte before it comes first.
  const size_t nul = name.find('\0');
  int problem = -zq_entry_name_check(name.c_str());
  if (nul != std::string::npos && problem != ZQ_ERR_NAME_SEPARATOR) problem = ZQ_ERR_NAME_CONTROL;
  switch (problem) {
    case EINVAL: return "the entry has an empty name";
    case ZQ_ERR_NAME_DIRECTORY: return "the entry's name is a reference to a directory";
    case ZQ_ERR_NAME_SEPARATOR: return "the entry's name contains a directory separator";
    case ZQ_ERR_NAME_CONTROL: return "the entry's name contains a control character";
    default: return nullptr;  // a sound name; its length is the caller's check
  }
}

const char* extract_name_reason(const std::string& name) {
  if (const char* why = unsafe_name_reason(name)) return why;
#if defined(_WIN32)
  return windows_name_reason(name);
#else
  return nullptr;
#endif
}

std::string archive_path_of(const std::string& argument) {
  if (argument == "-" || argument.rfind("/dev/", 0) == 0 || argument.rfind("/proc/", 0) == 0) return argument;
  return argument.find('.') == std::string::npos ? argument + ".zq" : argument;
}

std::string shortened_name(const std::string& name) {
  if (name.size() <= kMaxEntryName) return name;
  // FNV-1a: fixed, so the same name is shortened the same way on every run
  // and every machine.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char tag[8];
  std::snprintf(tag, sizeof tag, "~%06x", static_cast<unsigned>(hash & 0xFFFFFF));
  std::string extension;
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 9) extension = name.substr(dot);
  size_t keep = kMaxEntryName - std::string(tag).size() - extension.size();
  // Not inside a UTF-8 sequence: back to the byte that starts it.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + tag + extension;
}

}  // namespace zqtool
