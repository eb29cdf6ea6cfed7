// The file an entry is extracted to before it is verified.
//
// Where the system can, it is a file without a name (O_TMPFILE), which a
// kill leaves nothing of, linked under the entry's name once verified, or
// to replace a file with -f swapped with it through the thread's staging
// directory (staging_dir.h). Elsewhere, and to replace a file where no
// staging directory can be made, it stands under a name of the form
// ".zq-PID-N.tmp". Either way the file is locked (flock)
// from before it has a name until it has its final one, and the system
// drops the lock when zq dies: a name of that form found taken and not
// locked is a leftover of a killed zq, removed and used, so leftovers never
// pile up or block a later extract (process ids repeat, in containers above
// all).
#pragma once

#include <sys/stat.h>

#include <string>

namespace zqtool {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the file in the directory dirfd; shown_dir names that directory in
  // messages. 0 or an errno.
  int open(int dirfd, const std::string& shown_dir);
  // The descriptor to write to.
  int fd() const { return fd_; }
  // Closes the descriptor written to: 0, or the errno of the close.
  int close();
  // Gives the closed file its name: 0 or an errno (EEXIST when the name
  // exists and replace was not asked for). Neither way follows a link that
  // stands under the name; a replace replaces the link itself. existing:
  // what a look just before found under the name (lstat), or nullptr when
  // it found nothing or did not look; it saves a replace a call or two.
  int place(const std::string& name, bool replace, const struct stat* existing = nullptr);
  // Gives the file up: a name it stands under is removed (a failure is
  // reported with the file's name).
  void discard();

 private:
  int take_name(bool link_existing);
  static constexpr int kNotStaged = -1;
  int replace_staged(const std::string& name, const struct stat* existing);
  int replace_under(const std::string& name, const struct stat* existing);
  void release();
  void drop_claim();

  int dirfd_ = -1;
  std::string shown_dir_;
  int fd_ = -1;    // written to
  int lock_ = -1;  // holds the lock; a duplicate, so it outlasts close()
  bool anonymous_ = false;
  std::string name_;  // the temporary name it stands under, if any
  int claimed_ = -1;  // the counter of the temporary name claimed in the process
};

// The calling thread is done extracting: its staging directory, if it made
// one (staging_dir.h), is removed. A thread's end does the same.
void remove_staging_dir();

}  // namespace zqtool
