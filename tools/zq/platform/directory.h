// Directories: the target directory of an extract, in which files are
// created by name relative to the directory itself (so a name checked to be
// one plain component cannot land elsewhere, whatever happens to the path
// that led there), and the listing of a directory for create -r.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace zqtool::platform {

class Directory {
 public:
  Directory() = default;
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens the directory at path, which messages show as given: 0 or an
  // errno (ENOTDIR for a file that is not one).
  int open(const std::string& path);
  // The path as messages show it.
  const std::string& shown() const { return shown_; }
  // What stands under name in the directory, a symbolic link not followed:
  // 0 or an errno (ENOENT: nothing).
  int look(const std::string& name, FileInfo* info) const;

  // For the back ends: the open directory (a descriptor on POSIX, a handle
  // on Windows) and the path its calls are given (Windows: absolute, since
  // it has no calls relative to a handle).
  Handle native() const { return handle_; }
  const std::string& system_path() const { return system_path_; }

 private:
  Handle handle_;
  std::string shown_;
  std::string system_path_;
};

// The names in directory dir ("." and ".." left out), in the order the
// system lists them: 0 or an errno.
int list_directory(const std::string& dir, std::vector<std::string>* names);

}  // namespace zqtool::platform
