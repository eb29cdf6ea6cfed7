// A directory of the calling thread's own, ".zq-PID-N.d" (mode 0700), made
// in the target directory of an extract the first time -f replaces a file
// there. The verified file is linked into it and swapped with the file under
// the entry's name in one step, and the replaced file is then removed from
// it. The target directory so sees one change per replaced file, as it does
// per file of an extract into an empty directory; a temporary name beside
// the entry's would cost it three (link, swap, remove), and the threads of
// -j wait for each other on the directory's lock for each change.
//
// The directory is locked (flock) while its thread has it, removed when the
// thread is done with it and on an interruption (cleanup.h). Leftovers of a
// killed zq, of whatever process id, are removed when a process makes its
// first one: a directory of that form that is not locked and holds nothing
// but a staged file.
#pragma once

#include <string>

namespace zqtool::platform {

class StagingDir {
 public:
  StagingDir() = default;
  ~StagingDir() { remove(); }
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  // The name a file is staged under in the directory.
  static constexpr const char* kFile = "f";

  // The directory's descriptor, made in dirfd (shown_dir names it in
  // messages) on first use, or -1 when none can be made there; it is then
  // not tried again for dirfd.
  int in(int dirfd, const std::string& shown_dir);
  // The staged file as messages name it.
  std::string shown_file() const;
  // Removes the directory (empty by then); a failure is reported.
  void remove();

 private:
  int make(int dirfd, const std::string& shown_dir);

  int parent_ = -1;
  int fd_ = -1;
  int claimed_ = -1;
  bool refused_ = false;
  std::string shown_;  // the directory as messages name it
  char name_[64] = {};
};

}  // namespace zqtool::platform
