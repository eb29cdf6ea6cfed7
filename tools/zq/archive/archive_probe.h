// What stands under the name create is to write: create replaces an
// archive as a matter of course, but another file only when told to (-f),
// so that a FILE typed where the ARCHIVE goes is not lost.
#pragma once

#include <string>

namespace zqtool {

enum class Target {
  kNone,       // nothing of that name (or a link that leads nowhere)
  kEmpty,      // an empty regular file: nothing in it to lose
  kArchive,    // a regular file that starts with an archive header
  kDirectory,  // no archive can be written there, which create says itself
  kOther,      // anything else: another file, a special file, a link to one
};

// Looks at what path names, following links. A file is an archive when the
// library's reader, given the file's first bytes, finds an archive header of
// the format version it reads at offset 0 (an archive after other bytes, as
// the reader accepts it, is not enough: a file is not proved expendable by
// a signature somewhere inside it). 0 with *target set, or the errno of a
// file that is there but cannot be looked at or read.
int look_at_target(const std::string& path, Target* target);

}  // namespace zqtool
