// An archive file that zq writes itself (create, and the editing
// commands), through a library writer on it: made under a temporary name
// beside the file it is to become, as the library's writer makes its own,
// "ZQTMP", a letter and five digits of the thread's identity, and armed for
// removal on an interruption (cleanup.h). The temporary is held while zq
// lives: on POSIX locked, as the library marks its own against removal; on
// Windows by a second handle. As the library's writer does on each system,
// POSIX follows a symbolic link at the path to its target and gives the
// temporary the mode and group of the file it replaces; Windows replaces
// the name itself, and the file takes its directory's security. Once
// complete it is flushed to stable storage and put under the name in one
// step, replacing what stood there; until then an archive under the name is
// untouched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace zqtool::platform {

class ArchiveFile {
 public:
  ArchiveFile() = default;
  // A file not committed is left to the calling thread's cleanup slot
  // (cleanup_remove), which its open armed.
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Makes the temporary for the archive path: 0 or an errno.
  int open(const std::string& path);
  // The directory the temporary stands in ("" for the current one, else
  // ending in a separator): where spill files of the same file system go.
  const std::string& directory() const { return directory_; }
  // The temporary, open for reading and writing.
  Handle handle() const { return file_.get(); }
  // The file's bytes up to end are final: the system may start writing them
  // out (POSIX: every few MiB, without waiting), so that the flush of
  // commit has little left to wait for.
  void written_up_to(uint64_t end);
  // Flushes, closes and puts the file under its name: 0 or an errno.
  int commit();

 private:
  friend struct ArchiveFileSteps;
  std::string target_;     // the file it becomes
  std::string directory_;
  std::string temp_;       // its temporary name
  File file_;
  File lock_;
  uint64_t written_out_ = 0;
};

// The file a create of path replaces: POSIX follows a symbolic link at
// path, link after link (ELOOP past 40), to its final target, which need
// not exist; Windows takes path as it is. 0 or an errno.
int final_target_of(const std::string& path, std::string* target);

}  // namespace zqtool::platform
