/*
 * Serves the library's callbacks from a file handle and an offset kept in the object: reads and
 * writes act at that offset and advance it, a seek only changes it, and commit cuts the file at
 * the size it is handed, wherever the offset stands.
 */
#include "files/file_io.h"

#include <cerrno>

namespace zqtool {

int64_t FileIo::read(void* context, void* buffer, size_t size) {
  auto* f = static_cast<FileIo*>(context);
  const int64_t n = platform::read_at(f->file_, buffer, size, f->position_);
  if (n > 0) f->position_ += static_cast<uint64_t>(n);
  return n;
}

int64_t FileIo::write(void* context, const void* buffer, size_t size) {
  auto* f = static_cast<FileIo*>(context);
  // On failure neither the position nor the furthest end moves.
  if (int err = platform::write_all_at(f->file_, buffer, size, f->position_)) return -err;
  f->position_ += size;
  if (f->position_ > f->written_end_) f->written_end_ = f->position_;
  return static_cast<int64_t>(size);
}

int64_t FileIo::seek(void* context, int64_t offset, int whence) {
  auto* f = static_cast<FileIo*>(context);
  // Any whence but ZQ_SEEK_CUR counts from the start. At position 100, an offset of -30 leads to
  // 70.
  const int64_t to = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(f->position_) + offset : offset;
  if (to < 0) return -EINVAL;
  f->position_ = static_cast<uint64_t>(to);
  return to;
}

int FileIo::commit(void* context, uint64_t size) {
  auto* f = static_cast<FileIo*>(context);
  if (int err = platform::truncate_to(f->file_, size)) return -err;
  return f->then_ ? f->then_(size) : 0;
}

}  // namespace zqtool
