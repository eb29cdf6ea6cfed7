/*
 * Builds an archive under a temporary name and renames it over its target at commit.
 * temp_file_create resolves the target, sweeps leftovers, claims a marked name and copies
 * attributes; the callbacks then work on the same TempFile, passed as their context. Its flags and
 * an empty temp_path record what is left to undo, which discard relies on. temp_commit returns its
 * failures negated, temp_file_create returns them positive.
 */
#include "frame/temp_file.h"

#include <cerrno>
#include <cstring>

#include "frame/leftovers.h"
#include "frame/paths.h"

namespace zq {

namespace {

constexpr char kTempTemplate[] = "ZQTMPXXXXXX";
// 11, without the NUL: index 5 takes the letter, 6 to 10 the digits.
constexpr int kTempNameLength = sizeof kTempTemplate - 1;
constexpr int kLetters = 26;

void release_mark(TempFile* t) {
  if (t->marked) file_ops().release(t->mark);
  t->marked = false;
}

void discard(TempFile* t) {
  // temp_commit clears this flag before its close, so clean-up after a failed commit does not
  // close the handle twice.
  if (t->created) {
    file_ops().close(t->file.handle);
    t->created = false;
  }
  if (t->temp_path[0] != '\0') file_ops().remove(t->temp_path);
  t->temp_path[0] = '\0';
  release_mark(t);
}

int create_temporary(TempFile* t) {
  const FileOps& ops = file_ops();
  const char* target = t->target_path;
  const size_t dir = directory_part_length(target);
  // Equality is refused too, because the NUL needs a byte of its own.
  if (dir + kTempNameLength >= static_cast<size_t>(kMaxPath)) return ENAMETOOLONG;
  std::memcpy(t->temp_path, target, dir);
  char* name = t->temp_path + dir;
  std::memcpy(name, kTempTemplate, kTempNameLength + 1);
  uint32_t id = ops.thread_id() % 100000;
  // Filled from the last digit back, with leading zeros: 123456 is cut to 23456, and 42 gives
  // 00042.
  for (int i = kTempNameLength - 1; i >= kTempNameLength - 5; --i) {
    name[i] = static_cast<char>('0' + id % 10);
    id /= 10;
  }
  for (int letter = 0; letter < kLetters; ++letter) {
    name[kTempNameLength - 6] = static_cast<char>('a' + letter);
    if (ops.name_taken(t->temp_path) && ops.remove_abandoned(t->temp_path) != 0) continue;
    FileHandle handle = 0;
    int err = ops.create_exclusive(t->temp_path, &handle);
    if (err == EEXIST) continue;
    if (err != 0) return err;
    FileHandle mark = 0;
    err = ops.mark_live(handle, t->temp_path, &mark);
    if (err != 0) {
      ops.close(handle);
      // EEXIST: a remover took the file away before it was marked, and the
      // name may already be another writer's.
      if (err == EEXIST) continue;
      ops.remove(t->temp_path);
      return err;
    }
    t->file = FileIo{handle, true, 0};
    // Set only once file and mark are both held; the failing exits above have closed the handle
    // themselves.
    t->created = true;
    t->mark = mark;
    t->marked = true;
    return 0;
  }
  return EEXIST;
}

int64_t temp_read(void* context, void* buffer, size_t size) {
  zq_io io = file_io(&static_cast<TempFile*>(context)->file);
  return io.read(io.context, buffer, size);
}

int64_t temp_write(void* context, const void* buffer, size_t size) {
  zq_io io = file_io(&static_cast<TempFile*>(context)->file);
  return io.write(io.context, buffer, size);
}

int64_t temp_seek(void* context, int64_t offset, int whence) {
  zq_io io = file_io(&static_cast<TempFile*>(context)->file);
  return io.seek(io.context, offset, whence);
}

int temp_commit(void* context, uint64_t size) {
  auto* t = static_cast<TempFile*>(context);
  const FileOps& ops = file_ops();
  if (int err = ops.truncate(t->file.handle, size)) return -err;
  // Flushed before the rename, so the target's name does not pass to data still on its way to
  // storage.
  if (int err = ops.sync(t->file.handle)) return -err;
  // The handle is gone once close was called, whatever it says.
  t->created = false;
  if (int err = ops.close(t->file.handle)) return -err;
  if (int err = ops.rename_replace(t->temp_path, t->target_path)) return -err;
  t->committed = true;
  t->temp_path[0] = '\0';
  release_mark(t);
  return 0;
}

int temp_close(void* context) {
  auto* t = static_cast<TempFile*>(context);
  // A failed rename leaves committed false, so the temporary file and its mark still go here.
  if (!t->committed) discard(t);
  return 0;
}

}  // namespace

int temp_file_create(TempFile* t, const char* path) {
  // Cleared before the first possible failure, so a close after an early return finds nothing to
  // undo.
  t->created = false;
  t->committed = false;
  t->marked = false;
  t->temp_path[0] = '\0';
  if (strnlen(path, kMaxPath) >= static_cast<size_t>(kMaxPath)) return ENAMETOOLONG;
  if (int err = file_ops().final_target(path, t->target_path, kMaxPath)) return err;
  sweep_leftovers(t->target_path, directory_part_length(t->target_path));
  if (int err = create_temporary(t)) {
    // The path may still hold the last name tried, perhaps another writer's; emptied, it cannot
    // lead discard to remove that file.
    t->temp_path[0] = '\0';
    return err;
  }
  // Before any byte is written: the archive that is re-created keeps its
  // permissions from the start, so a private one is never readable by
  // others, not even while it is being written.
  if (int err = file_ops().copy_attributes(t->target_path, t->file.handle)) {
    discard(t);
    return err;
  }
  return 0;
}

zq_io temp_file_io(TempFile* t) { return zq_io{t, temp_read, temp_write, temp_seek, temp_commit, temp_close}; }

}  // namespace zq
