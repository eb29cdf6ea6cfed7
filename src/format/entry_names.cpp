/*
 * Cuts an entry's name out of a path, and checks a name in one pass that stops at the first rule
 * it breaks.
 */
#include "format/entry_names.h"

#include <cerrno>
#include <cstring>

#include "format/headers.h"
#include "frame/paths.h"
#include "zq_common.h"

namespace zq {

const char* entry_name_of(const char* path) { return path + directory_part_length(path); }

int entry_name_problem(const char* name) {
  if (name[0] == '\0') return EINVAL;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return ZQ_ERR_NAME_DIRECTORY;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control byte.
    const unsigned char c = static_cast<unsigned char>(name[length]);
    if (c == '/' || c == '\\' || c == ':') return ZQ_ERR_NAME_SEPARATOR;
    if (c < 0x20 || c == 0x7F) return ZQ_ERR_NAME_CONTROL;
  }
  return length > static_cast<size_t>(kNameBytes) ? ENAMETOOLONG : 0;
}

}  // namespace zq
