// Path rules shared by the two sessions. "\", "/" and ":" all separate
// directories, on every platform.
#pragma once

#include <cstddef>

namespace zq {

// Copies path into out (kPathSize bytes), appending ".zq" when the path holds
// no '.' anywhere (a dot in a directory name counts). Returns 0, or
// ENAMETOOLONG when the result would not fit in 99 characters; out is then
// left empty.
int copy_archive_path(const char* path, char* out);

// Length of the directory part of path: up to and including its last "\" or
// "/"; when it has neither, up to and including its last ":"; else 0.
size_t directory_part_length(const char* path);

// The final component of path: what follows its directory part.
inline const char* final_component(const char* path) { return path + directory_part_length(path); }

}  // namespace zq
