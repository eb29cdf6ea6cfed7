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
  if (name == nullptr || name[0] == '\0') return fail(w, EINVAL);
  if (strnlen(name, kNameBytes + 1) > static_cast<size_t>(kNameBytes)) return fail(w, ENAMETOOLONG);
  if (int refusal = name_refusal(w.names, w.flags, name)) return fail(w, refusal);
  return 0;
}

int feed_memory(Writer& w, const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = size < kPiece ? size : kPiece;
    if (writer_feed(w, data, static_cast<int32_t>(n)) != 0) return -1;
    data += n;
    size -= n;
  }
  return 0;
}

int feed_source(Writer& w, const zq_source& source) {
  for (;;) {
    const int64_t n = source.read(source.context, w.input, sizeof w.input);
    if (n == 0) return 0;
    if (n < 0) return fail(w, io_code(n));
    // A source that claims more than it was asked for is broken.
    if (n > static_cast<int64_t>(sizeof w.input)) return fail(w, EIO);
    if (writer_feed(w, w.input, static_cast<int32_t>(n)) != 0) return -1;
  }
}

// Begins, feeds and ends the entry; after an expansion, feeds it again,
// stored. feed(again) gives the bytes, again: from the first once more.
template <class Feed>
int add_entry(Writer& w, const char* name, Feed feed) {
  if (!writer_is_open(w)) return fail(w, EBADF);
  if (check_name(w, name) != 0) return -1;
  if (writer_begin(w, name) != 0) return -1;
  bool added = feed(false) == 0 && writer_finish(w) == 0;
  if (!added && w.last_error == ZQ_ERR_EXPANDED && w.phase == WriterPhase::rewound) {
    added = writer_restart(w) == 0 && feed(true) == 0 && writer_finish(w) == 0;
  }
  if (added) {
    names_keep(w.names, name);
    return 0;
  }
  writer_drop_entry(w);
  return -1;
}

}  // namespace

int writer_add_memory(Writer& w, const char* name, const void* data, size_t size) {
  if (data == nullptr && size > 0) return fail(w, EINVAL);
  if (size > UINT32_MAX) return fail(w, EFBIG);
  const auto* bytes = static_cast<const uint8_t*>(data);
  return add_entry(w, name, [&](bool) { return feed_memory(w, bytes, size); });
}

int writer_add_source(Writer& w, const char* name, const zq_source& source) {
  if (source.read == nullptr) return fail(w, EINVAL);
  return add_entry(w, name, [&](bool again) {
    if (again) {
      if (source.rewind == nullptr) return fail(w, EINVAL);
      const int result = source.rewind(source.context);
      if (result != 0) return fail(w, result < 0 ? io_code(result) : EIO);
    }
    return feed_source(w, source);
  });
}

}  // namespace zq
