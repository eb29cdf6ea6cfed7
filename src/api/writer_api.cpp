// The handle API's writer: zq_writer_* over a Writer in the caller's memory.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "api/handles.h"
#include "format/entry_record.h"
#include "frame/io.h"
#include "format/entry_names.h"
#include "frame/temp_file.h"
#include "writer/add_entry.h"
#include "writer/session.h"
#include "writer/writer.h"
#include "zq.h"

namespace {

static_assert(alignof(zq_writer) <= ZQ_INSTANCE_ALIGN, "the documented alignment holds an instance");
// Callers that size static storage by the header's constant hold this
// build's writer in it.
static_assert(sizeof(zq_writer) <= ZQ_WRITER_STATIC_SIZE, "a writer outgrew ZQ_WRITER_STATIC_SIZE");
static_assert(std::is_trivially_default_constructible_v<zq_writer>, "zq_writer_init writes what it clears alone");

// A failure of w: recorded as its latest, and given back negated.
int failed(zq::Writer& w, int code) {
  w.last_error = code;
  return -code;
}

int result_of(zq::Writer& w, int code) { return code != 0 ? failed(w, code) : 0; }

// The result of a whole entry added. An entry that expanded keeps the
// expansion as the writer's latest failure even when storing it again
// succeeded.
int added(zq::Writer& w, int code, bool expanded) {
  if (expanded) w.last_error = ZQ_ERR_EXPANDED;
  return result_of(w, code);
}

// 0 when writer may take a call; else what the call gives: -EINVAL for no
// writer, or for a call from inside one of its own io callbacks (handles.h).
int refused(zq_writer* writer) {
  if (writer == nullptr) return -EINVAL;
  if (inside_own_host_call(writer->w)) return failed(writer->w, EINVAL);
  return 0;
}

// Where the host's I/O stands: the archive starts there. An io taken and
// then failed is closed, as a reader closes one whose open fails: the host
// learns either way that the library is done with it.
int open_here(zq::Writer& w, const zq_io& io) {
  uint64_t base = 0;
  if (int err = zq::io_seek(io, 0, zq::SeekFrom::current, &base)) {
    if (io.close != nullptr) io.close(io.context);
    return failed(w, err);
  }
  zq::writer_open(w, io, base, true);
  return 0;
}

// A descriptor or file as an entry source: read on, rewind to where it
// started.
struct FileSource {
  zq::FileIo file;
  uint64_t start;
};

int64_t source_read(void* context, void* buffer, size_t size) {
  zq_io io = zq::file_io(&static_cast<FileSource*>(context)->file);
  return io.read(io.context, buffer, size);
}

int source_rewind(void* context) {
  auto* s = static_cast<FileSource*>(context);
  uint64_t at = 0;
  return -zq::io_seek(zq::file_io(&s->file), static_cast<int64_t>(s->start), zq::SeekFrom::start, &at);
}

int add_file(zq::Writer& w, const char* name, FileSource& source) {
  const zq_source callbacks{&source, source_read, source_rewind};
  bool expanded = false;
  const int err = zq::writer_add_source(w, name, callbacks, &expanded);
  return added(w, err, expanded);
}

}  // namespace

extern "C" {

ZQ_API size_t zq_writer_sizeof(void) { return sizeof(zq_writer); }

ZQ_API zq_writer* zq_writer_init(void* memory, size_t size) {
  if (memory == nullptr || size < sizeof(zq_writer) ||
      reinterpret_cast<uintptr_t>(memory) % ZQ_INSTANCE_ALIGN != 0) {
    return nullptr;
  }
  // Made without writing the storage, then only what must be cleared is.
  zq_writer* writer = new (memory) zq_writer;
  zq::writer_clear(writer->w);
  return writer;
}

ZQ_API int zq_writer_open_path(zq_writer* writer, const char* path) {
  if (int refusal = refused(writer)) return refusal;
  zq::Writer& w = writer->w;
  zq::writer_abort(w);
  if (path == nullptr) return failed(w, EINVAL);
  if (int err = zq::temp_file_create(&w.temp, path)) return failed(w, err);
  zq::writer_open(w, zq::temp_file_io(&w.temp), 0, true);
  return 0;
}

ZQ_API int zq_writer_open_fd(zq_writer* writer, int fd) {
  if (int refusal = refused(writer)) return refusal;
  zq::Writer& w = writer->w;
  zq::writer_abort(w);
  if (fd < 0) return failed(w, EBADF);
  w.file = zq::FileIo{zq::descriptor_handle(fd), false, 0};
  const zq_io io = zq::file_writer_io(&w.file);
  if (int err = zq::io_seek(io, 0, zq::SeekFrom::current, &w.file.base)) return failed(w, err);
  zq::writer_open(w, io, w.file.base, true);
  return 0;
}

ZQ_API int zq_writer_open_io(zq_writer* writer, const zq_io* io) {
  if (int refusal = refused(writer)) return refusal;
  zq::writer_abort(writer->w);
  if (io == nullptr || io->write == nullptr || io->seek == nullptr) return failed(writer->w, EINVAL);
  return open_here(writer->w, *io);
}

ZQ_API int zq_writer_set_flags(zq_writer* writer, unsigned flags) {
  if (int refusal = refused(writer)) return refusal;
  if ((flags & ~ZQ_WRITER_ANY_NAME) != 0) return failed(writer->w, EINVAL);
  writer->w.flags = flags;
  return 0;
}

ZQ_API int zq_writer_add_memory(zq_writer* writer, const char* name, const void* data, size_t size) {
  if (int refusal = refused(writer)) return refusal;
  bool expanded = false;
  const int err = zq::writer_add_memory(writer->w, name, data, size, &expanded);
  return added(writer->w, err, expanded);
}

ZQ_API int zq_writer_add_path(zq_writer* writer, const char* name, const char* path) {
  if (int refusal = refused(writer)) return refusal;
  zq::Writer& w = writer->w;
  if (!zq::writer_is_open(w)) return failed(w, EBADF);
  if (path == nullptr) return failed(w, EINVAL);
  FileSource source{};
  if (int err = zq::open_file_io(&source.file, path)) return failed(w, err);
  const int result = add_file(w, name != nullptr ? name : zq::entry_name_of(path), source);
  zq::file_io(&source.file).close(&source.file);
  return result;
}

ZQ_API int zq_writer_add_fd(zq_writer* writer, const char* name, int fd) {
  if (int refusal = refused(writer)) return refusal;
  zq::Writer& w = writer->w;
  if (!zq::writer_is_open(w)) return failed(w, EBADF);
  if (fd < 0) return failed(w, EBADF);
  FileSource source{zq::FileIo{zq::descriptor_handle(fd), false, 0}, 0};
  if (int err = source_rewind(&source)) return failed(w, -err);
  return add_file(w, name, source);
}

ZQ_API int zq_writer_add_source(zq_writer* writer, const char* name, const zq_source* source) {
  if (int refusal = refused(writer)) return refusal;
  if (source == nullptr) return failed(writer->w, EINVAL);
  bool expanded = false;
  const int err = zq::writer_add_source(writer->w, name, *source, &expanded);
  return added(writer->w, err, expanded);
}

ZQ_API int zq_writer_last_entry(const zq_writer* writer, zq_entry* entry) {
  if (writer == nullptr || entry == nullptr) return -EINVAL;
  const zq::Writer& w = writer->w;
  if (!w.have_last_entry) return -EBADF;
  zq::copy_entry_record(w.last_entry, 0, 0, w.last_header_offset, entry);
  return 0;
}

ZQ_API int zq_writer_finish(zq_writer* writer) {
  if (int refusal = refused(writer)) return refusal;
  return result_of(writer->w, zq::writer_commit(writer->w));
}

ZQ_API void zq_writer_abort(zq_writer* writer) {
  if (writer == nullptr) return;
  if (inside_own_host_call(writer->w)) {
    writer->w.last_error = EINVAL;
    return;
  }
  zq::writer_abort(writer->w);
}

ZQ_API int zq_writer_error(const zq_writer* writer) { return writer == nullptr ? EINVAL : writer->w.last_error; }

}  // extern "C"
