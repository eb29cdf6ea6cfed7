// The output file of an entry on Windows, which has neither files without
// a name nor a swap of two names: the file is made under a temporary name
// ".zq-PID-N.tmp" in the target directory and moved under the entry's name
// once verified (win::move: in one step, without replacing unless asked,
// with write-through). It is held by a second handle from its creation to
// its move, so that while zq lives it is never taken for a leftover, which
// only a file that no handle holds is.
#include "platform/output_file.h"

#include <windows.h>

#include <cstdio>

#include "platform/cleanup.h"
#include "platform/name_claims.h"
#include "platform/threads.h"
#include "platform/windows/win_files.h"

namespace zqtool::platform {

namespace {

NameClaims g_claims;

}  // namespace

struct OutputFileSteps {
  static void release(OutputFile& o) {
    o.lock_.close();
    if (o.claimed_ >= 0) g_claims.unclaim(o.claimed_);
    o.claimed_ = -1;
  }
  static std::string path_of(const OutputFile& o, const std::string& name) {
    return win::joined(o.dir_->system_path(), name);
  }
};

OutputFile::~OutputFile() {
  file_.close();
  OutputFileSteps::release(*this);
}

int OutputFile::open(const Directory& dir) {
  dir_ = &dir;
  for (int counter = 0; counter < kTempNames; ++counter) {
    if (!g_claims.claim(counter)) continue;
    char name[64];
    std::snprintf(name, sizeof name, ".zq-%lu-%d.tmp", ::GetCurrentProcessId(), counter);
    const std::string path = OutputFileSteps::path_of(*this, name);
    for (int attempt = 0; attempt < 2; ++attempt) {
      InterruptionsHeld held;  // from the name's making to the arming of its removal
      HANDLE h = nullptr;
      int err = win::create_new(path, FILE_ATTRIBUTE_NORMAL, &h);
      // A leftover of a killed zq (no handle holds it) goes, and its name
      // is tried once more; a live zq's stays.
      if (err == EEXIST && attempt == 0 && win::remove_unused(path) == 0) continue;
      if (err == EEXIST) break;
      if (err != 0) {
        g_claims.unclaim(counter);
        return err;
      }
      file_ = File(win::handle_of(h));
      cleanup_set_path(path);
      claimed_ = counter;
      name_ = name;
      err = duplicate(file_.get(), &lock_);
      if (err != 0) {
        discard();
        return err;
      }
      return 0;
    }
    g_claims.unclaim(counter);
  }
  return EEXIST;
}

int OutputFile::close() { return file_.close(); }

int OutputFile::place(const std::string& name, bool replace, const FileInfo* existing) {
  FileInfo looked;
  if (replace && existing == nullptr && dir_->look(name, &looked) == 0) existing = &looked;
  // A directory under the name stays: the move would refuse it too, in
  // words of access.
  if (existing != nullptr && existing->kind == FileKind::kDirectory) return EISDIR;
  const int err = win::move(OutputFileSteps::path_of(*this, name_), OutputFileSteps::path_of(*this, name), replace);
  if (err != 0) return err == EACCES && dir_->look(name, &looked) == 0 && looked.kind == FileKind::kDirectory ? EISDIR : err;
  name_.clear();
  cleanup_clear();
  OutputFileSteps::release(*this);
  return 0;
}

void OutputFile::discard() {
  file_.close();
  // The name goes before the last handle: no one sees it free of a holder.
  if (!name_.empty()) cleanup_remove();
  name_.clear();
  OutputFileSteps::release(*this);
}

// Nothing is kept for later entries on Windows.
void output_files_done() {}

}  // namespace zqtool::platform
