// Directories on POSIX: a descriptor of the target directory that names are
// looked up relative to (fstatat), and readdir for a listing.
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_info.h"
#include "platform/posix/retry.h"

namespace zqtool::platform {

Directory::~Directory() {
  if (handle_.valid()) ::close(static_cast<int>(handle_.value));
}

int Directory::open(const std::string& path) {
  shown_ = path;
  system_path_ = path;
  // O_DIRECTORY makes a path that is no directory fail here with ENOTDIR; a symbolic link to a
  // directory is followed.
  const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return errno;
  handle_ = Handle{fd};
  return 0;
}

int Directory::look(const std::string& name, FileInfo* info) const {
  struct stat st {};
  const int dirfd = static_cast<int>(handle_.value);
  // A link under the name is described itself, not its target; on failure info stays untouched.
  if (retry_eintr([&] { return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) return errno;
  *info = info_from_stat(st);
  return 0;
}

// Names are appended in readdir's order, unsorted; after a read error those already found stay in
// the list.
int list_directory(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it
  // starts at zero.
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  }
  // Saved first, since closedir may change errno.
  const int error = errno;
  closedir(d);
  return error;
}

}  // namespace zqtool::platform
