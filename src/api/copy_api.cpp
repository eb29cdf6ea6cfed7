// zq_writer_copy_entry and zq_writer_copy_entries: entries of an open
// reader into a writer, as they are stored. The reader hands each entry
// out (checked on the way unless asked not to), the writer takes its bytes
// unchanged into one run; any failure gives the whole run up, and the
// writer's archive is as it was before the call.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "api/handles.h"
#include "reader/pull_reading.h"
#include "reader/stored_entry.h"
#include "writer/copy_entry.h"
#include "writer/session.h"
#include "zq.h"

namespace {

// A failure of w: recorded as its latest, and given back negated.
int failed(zq::Writer& w, int code) {
  w.last_error = code;
  return -code;
}

// The writer, the name the copy takes (nullptr: the one it has), and the
// code of the writer's latest failure during the run (0: none).
struct Target {
  zq::Writer& w;
  const char* name;
  int writer_code;
};

// A step of the writer's: a code it fails with is the run's code, ahead of
// the reader's (which the reader's side also gives when the sink failed).
int writer_step(Target& t, int code) {
  if (code != 0) t.writer_code = code;
  return code;
}

int copy_begin(void* context, const EntryInfo& header) {
  Target& t = *static_cast<Target*>(context);
  if (t.name == nullptr) return writer_step(t, zq::writer_copy_begin(t.w, header));
  EntryInfo renamed = header;
  const size_t length = strnlen(t.name, sizeof renamed.name);
  if (length == sizeof renamed.name) return writer_step(t, ENAMETOOLONG);
  std::memcpy(renamed.name, t.name, length + 1);
  return writer_step(t, zq::writer_copy_begin(t.w, renamed));
}

int copy_bytes(void* context, const uint8_t* data, uint32_t count) {
  Target& t = *static_cast<Target*>(context);
  return writer_step(t, zq::writer_copy_bytes(t.w, data, count));
}

// Copies count entries in one run: 0, or the negative code with the run
// given up and *failed_at (when given) the index of the entry that failed
// (count: the last write of the run). A call refused before the run, and
// one that succeeds, leave kNoEntry there: 0 would name the first entry.
constexpr size_t kNoEntry = SIZE_MAX;

int copy_run(zq_writer* writer, zq_reader* reader, const zq_entry* entries, size_t count, const char* name,
             int flags, size_t* failed_at) {
  if (failed_at != nullptr) *failed_at = kNoEntry;
  // The copies move the reader's file and use its decoder, so every call
  // given the reader ends its open pull entry, a refused one too: whether
  // the entry is still open never hangs on the call's result.
  if (reader != nullptr) zq::pull_close(reader->r);
  if (writer == nullptr) return -EINVAL;
  zq::Writer& w = writer->w;
  if (inside_own_host_call(w)) return failed(w, EINVAL);
  if (reader == nullptr || (entries == nullptr && count > 0) || (flags & ~ZQ_COPY_NO_VERIFY) != 0) {
    return failed(w, EINVAL);
  }
  if (!zq::writer_is_open(w)) return failed(w, EBADF);
  zq::Reader& r = reader->r;
  // A reader with nothing open is the call's fault, not its first entry's.
  if (!zq::reader_is_open(r)) {
    r.last_error = EBADF;
    return failed(w, EBADF);
  }
  const bool verify = (flags & ZQ_COPY_NO_VERIFY) == 0;
  Target target{w, name, 0};
  // Under a new name, only that name is judged (copy_begin).
  const zq::StoredEntrySink sink{&target, copy_begin, copy_bytes, name != nullptr};
  if (int err = zq::writer_copy_open(w)) return failed(w, err);
  size_t k = 0;
  int reader_code = 0;
  bool ok = true;
  for (; k < count && ok; ++k) {
    // The reader's io callbacks run inside the writer's run as much as the
    // archive's own do.
    reader_code = zq::during_host_call(w, [&] { return zq::hand_out_stored_entry(r, entries[k], verify, sink); });
    // A fault of the reader's side is the reader's too; the writer's own,
    // which the reader's side passes on from the sink, is not.
    if (reader_code != 0 && target.writer_code == 0) r.last_error = reader_code;
    ok = reader_code == 0 && writer_step(target, zq::writer_copy_end(w)) == 0;
  }
  if (ok && writer_step(target, zq::writer_copy_close(w)) == 0) return 0;
  if (failed_at != nullptr) *failed_at = ok ? count : k - 1;
  // The code is the writer's own when it failed, else the reader's.
  const int code = target.writer_code != 0 ? target.writer_code : reader_code;
  zq::writer_copy_drop(w);
  return failed(w, code);
}

}  // namespace

extern "C" {

ZQ_API int zq_writer_copy_entry_as(zq_writer* writer, zq_reader* reader, const zq_entry* entry, const char* name,
                                   int flags) {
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
