// An archive file that zq writes itself (create -j, and where the library
// cannot open the archive's path itself): made under a temporary name
// beside the file it is to become (a symbolic link at the path followed to
// its target), as the library's writer makes its own, "ZQTMP", a letter and
// five digits of the thread's identity. The temporary is held while zq
// lives (locked on POSIX, as the library marks its own against removal;
// not shared for deletion on Windows), takes the mode and group of the file
// it replaces, and is armed for removal on an interruption (cleanup.h).
// Once complete it is flushed to stable storage and put under the name in
// one step, replacing what stood there; until then an archive under the
// name is untouched.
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

// Whether the library's zq_writer_open_path takes zq's paths as they are
// (POSIX: bytes) and so can make the archive of a serial create itself;
// where it does not (Windows: it reads paths in the ANSI code page), zq
// makes the archive through ArchiveFile.
bool library_opens_archive_paths();

}  // namespace zqtool::platform
