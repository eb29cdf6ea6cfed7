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

// Keeps the count bytes just received (the stream's bytes from f->received)
// in the ring of held bytes.
void forward_keep(ForwardIo* f, const uint8_t* bytes, uint64_t count) {
  if (count > kLookback) {
    bytes += count - kLookback;
    f->received += count - kLookback;
    count = kLookback;
  }
  while (count > 0) {
    const uint32_t at = static_cast<uint32_t>(f->received % kLookback);
    const uint32_t run = count < kLookback - at ? static_cast<uint32_t>(count) : kLookback - at;
    std::memcpy(f->held + at, bytes, run);
    bytes += run;
    count -= run;
    f->received += run;
  }
}

// One read of the host's: the count, 0 at the end, or an error. A count
// beyond what was asked is a broken host: nothing of it is believed.
int64_t forward_pull(ForwardIo* f, uint8_t* into, size_t size) {
  const int64_t n = f->host.read(f->host.context, into, size);
  if (n < 0) return n;
  if (static_cast<uint64_t>(n) > size) return -EIO;
  if (n == 0) f->ended = true;
  return n;
}

int64_t forward_read(void* context, void* buffer, size_t size) {
  auto* f = static_cast<ForwardIo*>(context);
  auto* into = static_cast<uint8_t*>(buffer);
  if (size == 0) return 0;
  if (f->position < f->received) {
    // Bytes read before: from the ring, as far as they go.
    const uint64_t left = f->received - f->position;
    const uint32_t at = static_cast<uint32_t>(f->position % kLookback);
    uint64_t count = left < size ? left : size;
    if (count > kLookback - at) count = kLookback - at;
    std::memcpy(into, f->held + at, static_cast<size_t>(count));
    f->position += count;
    return static_cast<int64_t>(count);
  }
  if (f->ended || f->position > f->received) return 0;
  const int64_t n = forward_pull(f, into, size);
  if (n <= 0) return n;
  forward_keep(f, into, static_cast<uint64_t>(n));
  f->position = f->received;
  return n;
}

int64_t forward_seek(void* context, int64_t offset, int whence) {
  auto* f = static_cast<ForwardIo*>(context);
  const int64_t base = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(f->position) : 0;
  if (offset < -base || (offset > 0 && base > INT64_MAX - offset)) return -EINVAL;
  const uint64_t target = static_cast<uint64_t>(base + offset);
  if (target < forward_oldest(*f)) return -ESPIPE;
  // Ahead of what was received: the bytes up to there are read and dropped
  // through the ring, each read asking no more than the ring holds at once.
  while (f->received < target && !f->ended) {
    const uint32_t at = static_cast<uint32_t>(f->received % kLookback);
    const uint64_t want = target - f->received;
    const size_t size = want < kLookback - at ? static_cast<size_t>(want) : kLookback - at;
    const int64_t n = forward_pull(f, f->held + at, size);
    if (n < 0) {
      f->position = f->received;
      return n;
    }
    f->received += static_cast<uint64_t>(n);
  }
  f->position = target;
  return static_cast<int64_t>(target);
}

int forward_close(void* context) {
  auto* f = static_cast<ForwardIo*>(context);
  return f->host.close != nullptr ? f->host.close(f->host.context) : 0;
}

}  // namespace

void forward_start(ForwardIo* f, const zq_io& host) {
  f->host = host;
  f->position = 0;
  f->received = 0;
  f->ended = false;
}

zq_io forward_io(ForwardIo* f) { return zq_io{f, forward_read, nullptr, forward_seek, nullptr, forward_close}; }

uint64_t forward_oldest(const ForwardIo& f) { return f.received > kLookback ? f.received - kLookback : 0; }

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
    // More than was asked for: a broken callback, nothing of it is believed.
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
