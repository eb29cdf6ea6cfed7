// Name patterns on POSIX: the C library's fnmatch, in the C locale zq
// keeps.
#include "platform/name_pattern.h"

#include <fnmatch.h>

namespace zqtool::platform {

bool pattern_matches(const std::string& pattern, const std::string& name, bool fold) {
  return fnmatch(pattern.c_str(), name.c_str(), fold ? FNM_CASEFOLD : 0) == 0;
}

}  // namespace zqtool::platform
