// Entry names: the name a path gives an entry, and the names an entry may
// take so that any reader can create it as a file in the directory it
// extracts to.
#pragma once

#include <cstddef>

namespace zq {

// The name that path gives an entry: its final component, what follows its
// last "/" or "\"; when it has neither, what follows its last ":" (a drive
// or device prefix, "A:file"); else the whole path. Case is kept. The same
// rule for the exports, the handle API and the tools built on them.
const char* entry_name_of(const char* path);

// 0 when name may become a file of that name in a directory on any system:
// else EINVAL for the empty name, ZQ_ERR_NAME_DIRECTORY for "." and "..",
// ZQ_ERR_NAME_SEPARATOR for a "/", "\" or ":", ZQ_ERR_NAME_CONTROL for a
// byte below 0x20 or 0x7F (the first such byte decides), and ENAMETOOLONG
// for a name that passes them but is longer than the 32 bytes an entry
// header holds.
int entry_name_problem(const char* name);

// A name's bytes as a reader of this writer's archives presents them: A to
// Z lower-cased, every other byte as it is.
inline unsigned char folded_name_byte(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace zq
