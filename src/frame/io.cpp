#include "frame/io.h"

#include <cerrno>
#include <cstring>

namespace zq {

namespace {

int64_t file_read(void* context, void* buffer, size_t size) {
  auto* f = static_cast<FileIo*>(context);
  uint32_t got = 0;
  const uint32_t count = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  if (int err = file_ops().read(f->handle, buffer, count, &got)) return -err;
  return got;
}

int64_t file_write(void* context, const void* buffer, size_t size) {
  auto* f = static_cast<FileIo*>(context);
  uint32_t put = 0;
  const uint32_t count = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  if (int err = file_ops().write(f->handle, buffer, count, &put)) return -err;
  return put;
}

int64_t file_seek(void* context, int64_t offset, int whence) {
  auto* f = static_cast<FileIo*>(context);
  uint64_t position = 0;
  const SeekFrom from = whence == ZQ_SEEK_CUR ? SeekFrom::current : SeekFrom::start;
  if (int err = file_ops().seek(f->handle, offset, from, &position)) return -err;
  return static_cast<int64_t>(position);
}

int file_close(void* context) {
  auto* f = static_cast<FileIo*>(context);
  if (!f->owned) return 0;
  f->owned = false;
  return -file_ops().close(f->handle);
}

int file_commit(void* context, uint64_t size) {
  auto* f = static_cast<FileIo*>(context);
  if (int err = file_ops().truncate(f->handle, f->base + size)) return -err;
  return -file_ops().sync(f->handle);
}

int64_t memory_read(void* context, void* buffer, size_t size) {
  auto* m = static_cast<MemoryIo*>(context);
  if (m->position >= m->size) return 0;
  const uint64_t left = m->size - m->position;
  const size_t count = left < size ? static_cast<size_t>(left) : size;
  std::memcpy(buffer, m->data + m->position, count);
  m->position += count;
  return static_cast<int64_t>(count);
}

int64_t memory_seek(void* context, int64_t offset, int whence) {
  auto* m = static_cast<MemoryIo*>(context);
  const int64_t base = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(m->position) : 0;
  if (offset < -base) return -EINVAL;
  // Beyond the end is allowed, as with files: reads there find the end.
  m->position = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(m->position);
}

}  // namespace

// The interface gives errors as negative numbers; the library keeps them
// positive. A callback that returns a number beyond any code is read as EIO.
int io_code(int64_t result) {
  if (result >= 0) return 0;
  if (result < -0x7FFFFFFF) return EIO;
  return static_cast<int>(-result);
}

int io_read(const zq_io& io, void* buffer, uint32_t count, uint32_t* got) {
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const int64_t n = io.read(io.context, p + done, count - done);
    if (n < 0) {
      *got = done;
      return io_code(n);
    }
    if (n == 0) break;
    // A callback that claims more than it was asked for is broken; nothing
    // beyond the buffer may be believed.
    if (static_cast<uint64_t>(n) > count - done) {
      *got = done;
      return EIO;
    }
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return 0;
}

int io_write(const zq_io& io, const void* buffer, uint32_t count) {
  if (count == 0) return 0;
  const int64_t n = io.write(io.context, buffer, count);
  if (n < 0) return io_code(n);
  return static_cast<uint64_t>(n) == count ? 0 : EIO;
}

int io_seek(const zq_io& io, int64_t offset, SeekFrom from, uint64_t* position) {
  const int64_t n = io.seek(io.context, offset, from == SeekFrom::current ? ZQ_SEEK_CUR : ZQ_SEEK_SET);
  if (n < 0) return io_code(n);
  *position = static_cast<uint64_t>(n);
  return 0;
}

zq_io file_io(FileIo* file) { return zq_io{file, file_read, file_write, file_seek, nullptr, file_close}; }

zq_io file_writer_io(FileIo* file) { return zq_io{file, file_read, file_write, file_seek, file_commit, file_close}; }

zq_io memory_io(MemoryIo* memory) { return zq_io{memory, memory_read, nullptr, memory_seek, nullptr, nullptr}; }

int open_file_io(FileIo* file, const char* path) {
  if (strnlen(path, kMaxPath) >= static_cast<size_t>(kMaxPath)) return ENAMETOOLONG;
  FileHandle handle = 0;
  if (int err = file_ops().open_read(path, &handle)) return err;
  *file = FileIo{handle, true, 0};
  return 0;
}

}  // namespace zq
