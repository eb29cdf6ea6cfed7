// The file an entry is extracted to before it is verified: made in the
// target directory, written, then put under the entry's name in one step
// (or given up, leaving nothing under any name).
//
// While it exists under a temporary name, the name has the form
// ".zq-PID-N.tmp" (directories of the back end's own ".zq-PID-N.d") and
// the file is held so that the system lets go of it when zq dies: a lock
// on POSIX, a second open handle on Windows (where only a file that no
// handle holds opens with no sharing at all). A name of that form found
// taken and not held is a leftover of a killed zq, removed and used, so
// leftovers never pile up or block a later extract (process ids repeat).
// An interruption removes the temporary (cleanup.h).
//
// How each step is done is the back end's: POSIX makes a file without a
// name where it can (linked under the entry's name once verified, swapped
// with the file it replaces through a staging directory of the thread's
// own); Windows makes a named temporary and moves or replaces with
// write-through.
#pragma once

#include <string>

#include "platform/directory.h"
#include "platform/file.h"

namespace zqtool::platform {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the file in dir, which must outlast it: 0 or an errno.
  int open(const Directory& dir);
  // The file to write to.
  Handle handle() const { return file_.get(); }
  // Closes the file written to: 0, or the errno of the close.
  int close();
  // Gives the closed file its name: 0 or an errno (EEXIST when the name
  // exists and replace was not asked for; EISDIR when a directory stands
  // there). Neither way follows a link that stands under the name; a
  // replace replaces the link itself. existing: what a look just before
  // found under the name (Directory::look), or nullptr when it found nothing
  // or did not look; it saves a replace a call or two.
  int place(const std::string& name, bool replace, const FileInfo* existing = nullptr);
  // Gives the file up: a name it stands under is removed (a failure is
  // reported with the file's name).
  void discard();

 private:
  // The back end's state, worked on by its own steps. POSIX: lock_ is a
  // duplicate of the file that holds its lock and outlasts close();
  // anonymous_ says the file has no name yet.
  friend struct OutputFileSteps;
  const Directory* dir_ = nullptr;
  File file_;  // written to
  File lock_;
  bool anonymous_ = false;
  std::string name_;  // the temporary name it stands under, if any
  int claimed_ = -1;  // the counter of the temporary name claimed in the process
};

// The calling thread is done extracting: what it kept for the files of
// later entries (POSIX: its staging directory) is removed. A thread's end
// does the same.
void output_files_done();

}  // namespace zqtool::platform
