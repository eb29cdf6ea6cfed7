// Shell patterns for the NAME and --exclude arguments (archive/patterns.h):
// * (any bytes), ? (one byte), [...] (one byte of a set: ranges, [:class:]
// names, ! or ^ for its complement) and \ before a character that stands
// for itself. "/" and a leading "." are bytes like any other. Bytes, in the
// C locale: a character of UTF-8 is as many bytes to ? as it holds.
#pragma once

#include <string>

namespace zqtool::platform {

// Whether name matches pattern; fold: A-Z and a-z are the same letters.
// POSIX: fnmatch; elsewhere zq's own matcher (platform/glob.h).
bool pattern_matches(const std::string& pattern, const std::string& name, bool fold);

}  // namespace zqtool::platform
