#include "frame/paths.h"

#include <cerrno>
#include <cstring>

#include "frame/state.h"

namespace zq {

int copy_archive_path(const char* path, char* out) {
  size_t length = strnlen(path, kPathSize);
  const bool add_extension = std::memchr(path, '.', length) == nullptr;
  const size_t total = length + (add_extension ? 3 : 0);
  if (length >= static_cast<size_t>(kPathSize) || total > static_cast<size_t>(kPathSize - 1)) {
    out[0] = '\0';
    return ENAMETOOLONG;
  }
  std::memcpy(out, path, length);
  if (add_extension) std::memcpy(out + length, ".zq", 3);
  out[total] = '\0';
  return 0;
}

size_t directory_part_length(const char* path) {
  size_t slash = 0;  // one past the last "\" or "/"
  size_t colon = 0;  // one past the last ":"
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/') slash = i + 1;
    if (path[i] == ':') colon = i + 1;
  }
  return slash != 0 ? slash : colon;
}

}  // namespace zq
