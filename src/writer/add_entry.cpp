#include "writer/add_entry.h"

#include <cerrno>
#include <cstring>

#include "frame/io.h"
#include "writer/name_table.h"
#include "writer/session.h"

namespace zq {

namespace {

// Memory goes to the encoder in pieces whose length fits its int argument.
constexpr size_t kPiece = 1 << 20;

// The handle API stores a name as given, 1 to 32 bytes. Unless the host
// asked for any name, it also takes only names that any reader can create
// as a file in the directory it extracts to, and none that an earlier entry
// has ignoring case.
int check_name(Writer& w, const char* name) {
  if (name == nullptr || name[0] == '\0') return EINVAL;
  if (strnlen(name, kNameBytes + 1) > static_cast<size_t>(kNameBytes)) return ENAMETOOLONG;
  if (int refusal = name_refusal(w.names, w.flags, name)) return refusal;
  return 0;
}

// A write of the entry's data that fails fails the entry, which
// writer_end_entry then reports: the feed goes on without it.
int feed_memory(Writer& w, const uint8_t* data, size_t size) {
  int write_error = 0;
  while (size > 0) {
    const size_t n = size < kPiece ? size : kPiece;
    if (int err = writer_feed(w, data, static_cast<int32_t>(n), &write_error)) return err;
    data += n;
    size -= n;
  }
  return 0;
}

int feed_source(Writer& w, const zq_source& source) {
  int write_error = 0;
  for (;;) {
    const int64_t n = source.read(source.context, w.input, sizeof w.input);
    if (n == 0) return 0;
    if (n < 0) return io_code(n);
    // A source that claims more than it was asked for is broken.
    if (n > static_cast<int64_t>(sizeof w.input)) return EIO;
    if (int err = writer_feed(w, w.input, static_cast<int32_t>(n), &write_error)) return err;
  }
}

// Begins, feeds and ends the entry; after an expansion, feeds it again,
// stored. feed(again) gives the bytes, again: from the first once more.
template <class Feed>
int add_entry(Writer& w, const char* name, bool* expanded, Feed feed) {
  if (!writer_is_open(w)) return EBADF;
  if (int err = check_name(w, name)) return err;
  if (int err = writer_begin(w, name)) return err;
  bool legacy_percent_set = false;
  int err = feed(false);
  if (err == 0) err = writer_end_entry(w, &legacy_percent_set);
  // An attempt that outgrew the offsets left may still fit stored.
  if (err == EFBIG && writer_rewind_stored(w)) err = ZQ_ERR_EXPANDED;
  if (err == ZQ_ERR_EXPANDED && w.phase == WriterPhase::rewound) {
    *expanded = true;
    err = writer_restart(w);
    if (err == 0) err = feed(true);
    if (err == 0) err = writer_end_entry(w, &legacy_percent_set);
  }
  if (err == 0) {
    names_keep(w.names, name);
    return 0;
  }
  writer_drop_entry(w);
  return err;
}

}  // namespace

int writer_add_memory(Writer& w, const char* name, const void* data, size_t size, bool* expanded) {
  *expanded = false;
  if (data == nullptr && size > 0) return EINVAL;
  if (size > UINT32_MAX) return EFBIG;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return add_entry(w, name, expanded, [&](bool) { return feed_memory(w, bytes, size); });
}

int writer_add_source(Writer& w, const char* name, const zq_source& source, bool* expanded) {
  *expanded = false;
  if (source.read == nullptr) return EINVAL;
  return add_entry(w, name, expanded, [&](bool again) {
    if (again) {
      if (source.rewind == nullptr) return EINVAL;
      const int result = source.rewind(source.context);
      if (result != 0) return result < 0 ? io_code(result) : EIO;
    }
    return feed_source(w, source);
  });
}

}  // namespace zq
