// What killed zq runs and writers leave beside an archive: the writer's
// temporary archives ("ZQTMP", a letter, five digits), extract's temporary
// files (".zq-PID-N.tmp") and its staging directories (".zq-PID-N.d", POSIX),
// which a SIGKILL or a power cut gives no chance to remove. A create sweeps
// the directory its archive goes to, as the library's writer sweeps it of
// its own temporaries.
//
// Only what no live process holds (the lock or handle every zq and writer
// keeps on its temporaries says so) and what nothing has changed for
// kLeftoverAge seconds goes: programs that make names of these forms and
// hold nothing on them are told from leftovers by their writes, and an hour
// without one is far beyond any pause of a live writer.
#pragma once

#include <cstdint>
#include <string>

namespace zqtool::platform {

inline constexpr int64_t kLeftoverAge = 3600;

enum class LeftoverForm {
  kNone,
  kFile,       // a temporary archive or extract's temporary file
  kDirectory,  // a staging directory
};

// The form of a final component.
LeftoverForm leftover_form(const char* name);

// Sweeps the directory that a create of archive_path writes in (POSIX: that
// of the final target of a symbolic link at the path). Nothing is reported:
// what cannot be removed stays, and the create goes on.
void sweep_leftovers(const std::string& archive_path);

}  // namespace zqtool::platform
