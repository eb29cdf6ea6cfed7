/*
 * Settles the extension and the final length before copying any of the path.
 */
#include "legacy/archive_path.h"

#include <cerrno>
#include <cstring>

namespace zq {

int copy_archive_path(const char* path, char* out) {
  size_t length = strnlen(path, kPathSize);
  const bool add_extension = std::memchr(path, '.', length) == nullptr;
  const size_t total = length + (add_extension ? 3 : 0);
  // Without a dot, 96 characters become 99 and fit; 97 become 100 and are refused.
  if (length >= static_cast<size_t>(kPathSize) || total > static_cast<size_t>(kPathSize - 1)) {
    out[0] = '\0';
    return ENAMETOOLONG;
  }
  std::memcpy(out, path, length);
  if (add_extension) std::memcpy(out + length, ".zq", 3);
  out[total] = '\0';
  return 0;
}

}  // namespace zq
