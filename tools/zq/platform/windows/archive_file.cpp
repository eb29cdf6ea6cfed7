// The archive file zq writes itself, on Windows: made under the library's
// form of temporary name beside the archive's path, held by a second handle
// until it has its name (only a file no handle holds is a leftover, to the
// library as to zq), flushed, then moved over the name with write-through.
// Links at the path are not followed, as the library does not follow them
// on Windows: the archive's own name is replaced. The new file takes the
// security of its directory, as a file Windows makes does.
#include "platform/archive_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/cleanup.h"
#include "platform/threads.h"
#include "platform/windows/win_files.h"

namespace zqtool::platform {

int final_target_of(const std::string& path, std::string* target) {
  *target = path;
  return 0;
}

ArchiveFile::~ArchiveFile() {
  file_.close();
  lock_.close();
}

int ArchiveFile::open(const std::string& path) {
  target_ = path;
  size_t cut = target_.find_last_of("/\\");
  if (cut == std::string::npos && target_.size() >= 2 && target_[1] == ':') cut = 1;  // "C:name"
  directory_ = cut == std::string::npos ? std::string() : target_.substr(0, cut + 1);
  // As the library names it: "ZQTMP", a letter and five digits of the
  // thread's identity.
  const unsigned id = static_cast<unsigned>(thread_id() % 100000);
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    char name[16];
    std::snprintf(name, sizeof name, "ZQTMP%c%05u", letter, id);
    const std::string candidate = directory_ + name;
    for (int attempt = 0; attempt < 2; ++attempt) {
      InterruptionsHeld held;  // from the name's making to the arming of its removal
      HANDLE h = nullptr;
      const int err = win::create_new(candidate, FILE_ATTRIBUTE_NORMAL, &h);
      // A leftover of a killed writer goes; a live one's stays, and the
      // next letter is tried.
      if (err == EEXIST && attempt == 0 && win::remove_unused(candidate) == 0) continue;
      if (err == EEXIST) break;
      if (err != 0) return err;
      file_ = File(win::handle_of(h));
      temp_ = candidate;
      cleanup_set_path(temp_);
      return duplicate(file_.get(), &lock_);
    }
  }
  return EEXIST;
}

// Windows writes a file's data out on its own; the flush of commit waits
// for what is left.
void ArchiveFile::written_up_to(uint64_t end) { written_out_ = end; }

int ArchiveFile::commit() {
  if (!::FlushFileBuffers(win::native(file_.get()))) return win::last_errno();
  if (const int err = file_.close()) return err;
  if (const int err = win::move(temp_, target_, true)) return err;
  cleanup_clear();
  lock_.close();
  return 0;
}

}  // namespace zqtool::platform
