// Path rules shared by the writer and the I/O forms: "\", "/" and ":" all
// separate directories, on every platform.
#pragma once

#include <cstddef>

namespace zq {

// Length of the directory part of path: up to and including its last "\" or
// "/"; when it has neither, up to and including its last ":"; else 0.
size_t directory_part_length(const char* path);

}  // namespace zq
