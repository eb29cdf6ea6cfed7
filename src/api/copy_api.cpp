// zq_writer_copy_entry and zq_writer_copy_entries: entries of an open
// reader into a writer, as they are stored. The reader hands each entry
// out (checked on the way unless asked not to), the writer takes its bytes
// unchanged into one run; any failure gives the whole run up, and the
// writer's archive is as it was before the call.
#include <cerrno>
#include <cstring>

#include "api/handles.h"
#include "reader/stored_entry.h"
#include "writer/copy_entry.h"
#include "writer/session.h"
#include "zq.h"

namespace {

// The writer and the name the copy takes (nullptr: the one it has).
struct Target {
  zq::Writer& w;
  const char* name;
};

int copy_begin(void* context, const EntryInfo& header) {
  Target& t = *static_cast<Target*>(context);
  if (t.name == nullptr) return zq::writer_copy_begin(t.w, header) == 0 ? 0 : t.w.last_error;
  EntryInfo renamed = header;
  const size_t length = strnlen(t.name, sizeof renamed.name);
  if (length == sizeof renamed.name) {
    zq::fail(t.w, ENAMETOOLONG);
    return ENAMETOOLONG;
  }
  std::memcpy(renamed.name, t.name, length + 1);
  return zq::writer_copy_begin(t.w, renamed) == 0 ? 0 : t.w.last_error;
}

int copy_bytes(void* context, const uint8_t* data, uint32_t count) {
  zq::Writer& w = static_cast<Target*>(context)->w;
  return zq::writer_copy_bytes(w, data, count) == 0 ? 0 : w.last_error;
}

int refuse(zq::Writer& w, int code) {
  zq::fail(w, code);
  return -code;
}

// Copies count entries in one run: 0, or the negative code with the run
// given up and *failed (when given) the index of the entry that failed
// (count: the last write of the run).
int copy_run(zq_writer* writer, zq_reader* reader, const zq_entry* entries, size_t count, const char* name,
             int flags, size_t* failed) {
  if (failed != nullptr) *failed = 0;
  if (writer == nullptr) return -EINVAL;
  zq::Writer& w = writer->w;
  if (reader == nullptr || (entries == nullptr && count > 0) || (flags & ~ZQ_COPY_NO_VERIFY) != 0) {
    return refuse(w, EINVAL);
  }
  if (!zq::writer_is_open(w)) return refuse(w, EBADF);
  zq::Reader& r = reader->r;
  const bool verify = (flags & ZQ_COPY_NO_VERIFY) == 0;
  Target target{w, name};
  const zq::StoredEntrySink sink{&target, copy_begin, copy_bytes};
  const uint32_t writer_failures = w.failures;
  if (zq::writer_copy_open(w) != 0) return -w.last_error;
  size_t k = 0;
  bool ok = true;
  for (; k < count && ok; ++k) {
    const int reader_code = zq::hand_out_stored_entry(r, entries[k], verify, sink);
    // A fault of the reader's side is the reader's too.
    if (reader_code != 0) r.last_error = reader_code;
    ok = reader_code == 0 && zq::writer_copy_end(w) == 0;
  }
  if (ok && zq::writer_copy_close(w) == 0) return 0;
  if (failed != nullptr) *failed = ok ? count : k - 1;
  // The code is the writer's own when it failed, else the reader's.
  const int code = w.failures != writer_failures ? w.last_error : r.last_error;
  zq::writer_copy_drop(w);
  return refuse(w, code);
}

}  // namespace

extern "C" {

ZQ_API int zq_writer_copy_entry_as(zq_writer* writer, zq_reader* reader, const zq_entry* entry, const char* name,
                                   int flags) {
  if (entry == nullptr && writer != nullptr) return refuse(writer->w, EINVAL);
  return copy_run(writer, reader, entry, 1, name, flags, nullptr);
}

ZQ_API int zq_writer_copy_entry(zq_writer* writer, zq_reader* reader, const zq_entry* entry, int flags) {
  return zq_writer_copy_entry_as(writer, reader, entry, nullptr, flags);
}

ZQ_API int zq_writer_copy_entries(zq_writer* writer, zq_reader* reader, const zq_entry* entries, size_t count,
                                  int flags, size_t* failed) {
  return copy_run(writer, reader, entries, count, nullptr, flags, failed);
}

}  // extern "C"
