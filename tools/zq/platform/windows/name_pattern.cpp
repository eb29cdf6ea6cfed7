// Patterns on Windows, which has no fnmatch: zq's own matcher, which
// matches as fnmatch does in the C locale.
#include "platform/name_pattern.h"

#include "platform/glob.h"

namespace zqtool::platform {

bool pattern_matches(const std::string& pattern, const std::string& name, bool fold) {
  return glob_matches(pattern, name, fold);
}

}  // namespace zqtool::platform
