// The handle API's reader: zq_reader_* over a Reader in the caller's memory.
#include <cerrno>
#include <cstdint>
#include <new>
#include <type_traits>

#include "api/handles.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "reader/pull_reading.h"
#include "reader/reader.h"
#include "reader/salvage.h"
#include "reader/walk.h"
#include "zq.h"

namespace {

static_assert(alignof(zq_reader) <= ZQ_INSTANCE_ALIGN, "the documented alignment holds an instance");
// Callers that size static storage by the header's constant hold this
// build's reader in it.
static_assert(sizeof(zq_reader) <= ZQ_READER_STATIC_SIZE, "a reader outgrew ZQ_READER_STATIC_SIZE");
static_assert(std::is_trivially_default_constructible_v<zq_reader>, "zq_reader_init writes what it clears alone");

// A failure of r: recorded as its latest, and given back negated.
int failed(zq::Reader& r, int code) {
  r.last_error = code;
  return -code;
}

// The handle API's results: 0 (or the flag), else -(the code), recorded.
int result_of(zq::Reader& r, int code, int value = 0) { return code != 0 ? failed(r, code) : value; }

// The share of the decoded entry's stored bytes read from the archive. Not
// the exports' legacy percent, which follows the bytes handed to the
// decoder: a method-18 stream's padding after its end code is never handed
// over, so that percent stays below 100 after a whole entry.
double progress_share(const zq::Reader& r) {
  if (r.directory.entry.stored_size == 0) return 1.0;
  return static_cast<double>(r.directory.entry.stored_size - r.source.stored_remaining) / r.directory.entry.stored_size;
}

int open_with(zq_reader* reader, const zq_io& io) {
  return result_of(reader->r, zq::walk_open(reader->r, io, !reader->salvage));
}

}  // namespace

extern "C" {

ZQ_API size_t zq_reader_sizeof(void) { return sizeof(zq_reader); }

ZQ_API zq_reader* zq_reader_init(void* memory, size_t size) {
  if (memory == nullptr || size < sizeof(zq_reader) ||
      reinterpret_cast<uintptr_t>(memory) % ZQ_INSTANCE_ALIGN != 0) {
    return nullptr;
  }
  // Made without writing the storage, then only what must be cleared is.
  zq_reader* reader = new (memory) zq_reader;
  zq::reader_clear(reader->r);
  reader->progress = 0;
  reader->salvage = false;
  return reader;
}

ZQ_API int zq_reader_open_path(zq_reader* reader, const char* path) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  zq::pull_close(r);
  zq::reader_abandon(r);
  if (path == nullptr) return failed(r, EINVAL);
  if (int err = zq::open_file_io(&r.source.file, path)) return failed(r, err);
  return open_with(reader, zq::file_io(&r.source.file));
}

ZQ_API int zq_reader_open_fd(zq_reader* reader, int fd) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  zq::pull_close(r);
  zq::reader_abandon(r);
  if (fd < 0) return failed(r, EBADF);
  r.source.file = zq::FileIo{zq::descriptor_handle(fd), false, 0};
  zq_io io = zq::file_io(&r.source.file);
  // A pipe or a socket is read forward from where it stands.
  if (!zq::handle_seekable(r.source.file.handle)) io.seek = nullptr;
  return open_with(reader, io);
}

ZQ_API int zq_reader_open_memory(zq_reader* reader, const void* data, size_t size) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  zq::pull_close(r);
  zq::reader_abandon(r);
  if (data == nullptr && size > 0) return failed(r, EINVAL);
  r.source.memory = zq::MemoryIo{static_cast<const uint8_t*>(data), size, 0};
  return open_with(reader, zq::memory_io(&r.source.memory));
}

ZQ_API int zq_reader_open_io(zq_reader* reader, const zq_io* io) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  zq::reader_abandon(reader->r);
  if (io == nullptr || io->read == nullptr) return failed(reader->r, EINVAL);
  return open_with(reader, *io);
}

ZQ_API int zq_reader_close(zq_reader* reader) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  if (!zq::reader_is_open(reader->r)) return 0;
  return result_of(reader->r, zq::reader_close(reader->r));
}

ZQ_API int zq_reader_next(zq_reader* reader, zq_entry* entry) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  bool found = false;
  const int err = zq::walk_next(reader->r, entry, &found);
  return result_of(reader->r, err, found ? 1 : 0);
}

ZQ_API int zq_reader_archive(const zq_reader* reader, zq_archive* archive) {
  if (reader == nullptr || archive == nullptr) return -EINVAL;
  if (!zq::reader_is_open(reader->r)) return -EBADF;
  zq::walk_archive(reader->r, archive);
  return 0;
}

ZQ_API int zq_reader_next_archive(zq_reader* reader, zq_archive* archive) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  bool found = false;
  const int err = zq::walk_next_archive(reader->r, archive, &found);
  return result_of(reader->r, err, found ? 1 : 0);
}

ZQ_API int zq_reader_find(zq_reader* reader, const char* name, zq_entry* entry) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  bool found = false;
  const int err = zq::walk_find(reader->r, name, entry, &found);
  return result_of(reader->r, err, found ? 1 : 0);
}

ZQ_API int zq_reader_read(zq_reader* reader, const zq_entry* entry, int options, zq_sink sink,
                          void* context) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  zq::pull_close(r);
  if (entry == nullptr) return failed(r, EINVAL);
  bool decoded = false;
  const int err = zq::walk_read(r, *entry, options, sink, context, &decoded);
  // r.directory.entry is the entry read as long as no other header was read since.
  reader->progress = decoded ? progress_share(r) : 0.0;
  return result_of(r, err);
}

ZQ_API int zq_reader_open_entry(zq_reader* reader, const zq_entry* entry, int options) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  zq::pull_close(r);
  if (entry == nullptr) return failed(r, EINVAL);
  reader->progress = 0.0;
  int err = zq::walk_select(r, *entry, options);
  if (err == 0) err = zq::pull_open_entry(r);
  return result_of(r, err);
}

ZQ_API ptrdiff_t zq_reader_read_some(zq_reader* reader, void* buffer, size_t size) {
  if (reader == nullptr) return -EINVAL;
  zq::Reader& r = reader->r;
  if (buffer == nullptr || size == 0) return failed(r, EINVAL);
  // One call hands out at most 1 GiB, which any ptrdiff_t holds.
  const uint32_t most = size < (size_t{1} << 30) ? static_cast<uint32_t>(size) : uint32_t{1} << 30;
  uint32_t got = 0;
  if (int err = zq::pull_read_some(r, static_cast<uint8_t*>(buffer), most, &got)) return failed(r, err);
  if (r.cursor.pull.open) reader->progress = progress_share(r);
  return got;
}

ZQ_API double zq_reader_progress(const zq_reader* reader) {
  if (reader == nullptr) return 0.0;
  return reader->r.phase == zq::ReaderPhase::decoding ? progress_share(reader->r) : reader->progress;
}

ZQ_API int zq_reader_salvage_mode(zq_reader* reader, int on) {
  if (reader == nullptr) return -EINVAL;
  reader->salvage = on != 0;
  return 0;
}

ZQ_API int zq_reader_salvage_next(zq_reader* reader, zq_entry* entry, zq_salvage_item* item) {
  if (reader == nullptr) return -EINVAL;
  zq::pull_close(reader->r);
  bool given = false;
  const int err = zq::salvage_next(reader->r, entry, item, &given);
  return result_of(reader->r, err, given ? 1 : 0);
}

ZQ_API int zq_reader_error(const zq_reader* reader) { return reader == nullptr ? EINVAL : reader->r.last_error; }

}  // extern "C"
