#include "frame/leftovers.h"

#include <cstring>

#include "frame/io.h"
#include "frame/platform.h"

namespace zq {

namespace {

struct Sweep {
  char path[kMaxPath];  // the directory part, then each name after it
  size_t dir_length;
};

void visit(void* context, const char* name) {
  auto* sweep = static_cast<Sweep*>(context);
  if (!is_temp_archive_name(name)) return;
  // The form's names are of fixed length, so the path fits whenever the
  // directory leaves room for it.
  const size_t length = std::strlen(name);
  if (sweep->dir_length + length >= sizeof sweep->path) return;
  std::memcpy(sweep->path + sweep->dir_length, name, length + 1);
  (void)file_ops().remove_stale(sweep->path, kLeftoverAge);
}

}  // namespace

bool is_temp_archive_name(const char* name) {
  if (std::strncmp(name, "ZQTMP", 5) != 0 || name[5] < 'a' || name[5] > 'z') return false;
  for (int i = 6; i < 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name[11] == '\0';
}

void sweep_leftovers(const char* path, size_t dir_length) {
  Sweep sweep;
  if (dir_length >= sizeof sweep.path) return;
  std::memcpy(sweep.path, path, dir_length);
  sweep.path[dir_length] = '\0';
  sweep.dir_length = dir_length;
  (void)file_ops().list_directory(sweep.path, visit, &sweep);
}

}  // namespace zq
