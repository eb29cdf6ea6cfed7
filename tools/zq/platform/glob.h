// Shell patterns over entry names, byte by byte as the C locale reads them:
// "*" any run of bytes, "?" any one byte, "[...]" one byte of a set (ranges
// "a-z", classes "[:digit:]", "!" or "^" first to negate, "]" first as
// itself), "\" to take the next byte as itself. No byte is special to "*"
// or "?", not "/" nor a leading ".": names are single components. A "["
// without its "]" is itself. This is what fnmatch does with no flags (or
// with FNM_CASEFOLD for fold, which lower-cases the byte and the pattern
// but tests a class on the byte as it is): the matcher of the systems
// without fnmatch (platform/name_pattern.h).
#pragma once

#include <string>

namespace zqtool {

// fold: A-Z and a-z are the same letters.
bool glob_matches(const std::string& pattern, const std::string& name, bool fold);

}  // namespace zqtool
