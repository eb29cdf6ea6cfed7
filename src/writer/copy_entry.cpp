#include "writer/copy_entry.h"

#include <cerrno>
#include <cstring>

#include "format/headers.h"
#include "writer/write_buffer.h"

namespace zq {

namespace {

constexpr uint16_t kMaxEntries = 0xFFFF;

// The bytes still due: extra area and data together.
uint64_t announced(const EntryInfo& e) { return uint64_t{e.extra_length} + e.stored_size; }

}  // namespace

int writer_copy_begin(Writer& w, const EntryInfo& header) {
  if (w.phase == WriterPhase::closed) return fail(w, EBADF);
  // Only an archive that ends at its last entry drops the bytes of a copy
  // given up.
  if (w.phase != WriterPhase::open || !w.trim_tail) return fail(w, EINVAL);
  const size_t name_length = strnlen(header.name, kNameBytes + 1);
  if (name_length == 0) return fail(w, EINVAL);
  if (name_length > static_cast<size_t>(kNameBytes)) return fail(w, ENAMETOOLONG);
  if (w.header.entry_count == kMaxEntries) return fail(w, EFBIG);
  // The whole entry must fit below 2^32 bytes of archive.
  const uint64_t end = uint64_t{w.byte_counter} + static_cast<uint32_t>(w.buffer_fill) + kEntryHeaderSize +
                       announced(header);
  if (end > UINT32_MAX) return fail(w, EFBIG);
  if (int err = flush_write_buffer(w)) return fail(w, err);

  w.header_offset = w.byte_counter;
  w.entry = header;
  std::memcpy(w.entry_name, header.name, name_length);
  w.entry_name[name_length] = '\0';
  std::memcpy(w.entry.name, w.entry_name, name_length + 1);
  // Every field is known already, so the header goes out with the first
  // bytes: the entry counts only once writer_copy_end has run, and one
  // given up is cut off with the tail at the commit.
  encode_entry_header(w.entry, w.write_buffer);
  w.buffer_fill = kEntryHeaderSize;
  w.data_offset = w.header_offset + kEntryHeaderSize + header.extra_length;
  w.input_bytes = 0;
  w.entry_failed = false;
  w.entry_error = 0;
  w.phase = WriterPhase::in_entry;
  return 0;
}

int writer_copy_bytes(Writer& w, const uint8_t* data, uint32_t count) {
  if (w.phase != WriterPhase::in_entry) return fail(w, EINVAL);
  if (w.entry_failed) return fail(w, w.entry_error);
  if (uint64_t{w.input_bytes} + count > announced(w.entry)) return fail(w, EIO);
  w.input_bytes += count;
  // A large piece goes out as it is, in one write, once the bytes before it
  // are out.
  if (count >= static_cast<uint32_t>(kWriteBufferSize)) {
    int err = flush_write_buffer(w);
    if (err == 0) err = write_through(w, data, count);
    if (err != 0) {
      w.entry_failed = true;
      w.entry_error = err;
      return fail(w, err);
    }
    return 0;
  }
  while (count > 0) {
    const uint32_t room = static_cast<uint32_t>(kWriteBufferSize - w.buffer_fill);
    const uint32_t n = count < room ? count : room;
    std::memcpy(w.write_buffer + w.buffer_fill, data, n);
    w.buffer_fill += static_cast<int32_t>(n);
    data += n;
    count -= n;
    if (w.buffer_fill == kWriteBufferSize) {
      flush_entry_data(w);
      if (w.entry_failed) return -1;
    }
  }
  return 0;
}

int writer_copy_end(Writer& w) {
  if (w.phase != WriterPhase::in_entry) return fail(w, EINVAL);
  if (w.entry_failed) return fail(w, w.entry_error);
  if (w.input_bytes != announced(w.entry)) return fail(w, EIO);
  if (int err = flush_write_buffer(w)) return fail(w, err);
  ++w.header.entry_count;
  w.phase = WriterPhase::open;
  w.last_entry = w.entry;
  w.last_header_offset = w.header_offset;
  w.have_last_entry = true;
  return 0;
}

}  // namespace zq
