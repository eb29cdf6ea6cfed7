// The exports' rule for archive paths: at most 99 characters, and ".zq"
// appended to a path without a dot.
#pragma once

namespace zq {

inline constexpr int kPathSize = 100;  // 99 characters and the NUL

// Copies path into out (kPathSize bytes), appending ".zq" when the path holds
// no '.' anywhere (a dot in a directory name counts). Returns 0, or
// ENAMETOOLONG when the result would not fit in 99 characters; out is then
// left empty.
int copy_archive_path(const char* path, char* out);

}  // namespace zq
