#include "frame/paths.h"

namespace zq {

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
