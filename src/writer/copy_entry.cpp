#include "writer/copy_entry.h"

#include <cerrno>
#include <cstring>

#include "format/headers.h"
#include "writer/name_table.h"
#include "writer/session.h"
#include "writer/write_buffer.h"

namespace zq {

namespace {

constexpr uint16_t kMaxEntries = 0xFFFF;
constexpr uint32_t kGatherSize = sizeof Writer::input;

// The bytes still due: extra area and data together.
uint64_t announced(const EntryInfo& e) { return uint64_t{e.extra_length} + e.stored_size; }

// Where the next byte of the run goes.
uint64_t run_end(const Writer& w) { return uint64_t{w.byte_counter} + w.copy_fill; }

int put_gathered(Writer& w) {
  if (w.copy_fill == 0) return 0;
  if (int err = write_through(w, w.input, w.copy_fill)) return err;
  w.copy_fill = 0;
  return 0;
}

// Adds count bytes to the run: gathered, and written each time the buffer
// fills; a piece as large as the buffer goes out as it is, in one write.
int gather(Writer& w, const uint8_t* data, uint32_t count) {
  if (count >= kGatherSize) {
    if (int err = put_gathered(w)) return err;
    return write_through(w, data, count);
  }
  while (count > 0) {
    const uint32_t room = kGatherSize - w.copy_fill;
    const uint32_t n = count < room ? count : room;
    std::memcpy(w.input + w.copy_fill, data, n);
    w.copy_fill += n;
    data += n;
    count -= n;
    if (w.copy_fill == kGatherSize) {
      if (int err = put_gathered(w)) return err;
    }
  }
  return 0;
}

bool in_run(const Writer& w) { return w.phase == WriterPhase::in_entry && w.copy_run; }

}  // namespace

int writer_copy_open(Writer& w) {
  if (w.phase == WriterPhase::closed) return EBADF;
  // Only an archive that ends at its last entry drops the bytes of a run
  // given up.
  if (w.phase != WriterPhase::open || !w.trim_tail) return EINVAL;
  if (int err = flush_write_buffer(w)) return err;
  w.header_offset = w.byte_counter;
  w.copy_run = true;
  w.copy_in_entry = false;
  w.copy_fill = 0;
  w.copy_count = 0;
  w.copy_names_kept = w.names.kept;
  w.copy_names_pool = w.names.pool_used;
  w.entry_failed = false;
  w.entry_error = 0;
  w.phase = WriterPhase::in_entry;
  return 0;
}

int writer_copy_begin(Writer& w, const EntryInfo& header) {
  if (!in_run(w) || w.copy_in_entry) return EINVAL;
  const size_t name_length = strnlen(header.name, kNameBytes + 1);
  if (name_length == 0) return EINVAL;
  if (name_length > static_cast<size_t>(kNameBytes)) return ENAMETOOLONG;
  // The name as it is to be stored, which the writer's rule for names
  // judges as for any entry; the run's earlier entries count as taken.
  char name[kNameBytes + 1];
  std::memcpy(name, header.name, name_length);
  name[name_length] = '\0';
  if (int refusal = name_refusal(w.names, w.flags, name)) return refusal;
  if (w.header.entry_count + w.copy_count >= kMaxEntries) return EFBIG;
  // The whole entry must fit below 2^32 bytes of archive.
  if (run_end(w) + kEntryHeaderSize + announced(header) > UINT32_MAX) return EFBIG;

  w.entry = header;
  std::memcpy(w.entry_name, header.name, name_length);
  w.entry_name[name_length] = '\0';
  std::memcpy(w.entry.name, w.entry_name, name_length + 1);
  const uint32_t at = static_cast<uint32_t>(run_end(w));
  uint8_t bytes[kEntryHeaderSize];
  encode_entry_header(w.entry, bytes);
  if (int err = gather(w, bytes, kEntryHeaderSize)) return err;
  w.data_offset = at + kEntryHeaderSize + header.extra_length;
  w.input_bytes = 0;
  w.copy_in_entry = true;
  return 0;
}

int writer_copy_bytes(Writer& w, const uint8_t* data, uint32_t count) {
  if (!in_run(w) || !w.copy_in_entry) return EINVAL;
  if (uint64_t{w.input_bytes} + count > announced(w.entry)) return EIO;
  w.input_bytes += count;
  if (int err = gather(w, data, count)) return err;
  return 0;
}

int writer_copy_end(Writer& w) {
  if (!in_run(w) || !w.copy_in_entry) return EINVAL;
  if (w.input_bytes != announced(w.entry)) return EIO;
  w.copy_last = w.entry;
  w.copy_last_offset = w.data_offset - w.entry.extra_length - kEntryHeaderSize;
  ++w.copy_count;
  names_keep(w.names, w.entry_name);
  w.copy_in_entry = false;
  return 0;
}

int writer_copy_close(Writer& w) {
  if (!in_run(w) || w.copy_in_entry) return EINVAL;
  if (int err = put_gathered(w)) return err;
  w.copy_run = false;
  w.phase = WriterPhase::open;
  if (w.copy_count == 0) return 0;
  w.header.entry_count = static_cast<uint16_t>(w.header.entry_count + w.copy_count);
  w.last_entry = w.copy_last;
  w.last_header_offset = w.copy_last_offset;
  w.have_last_entry = true;
  return 0;
}

void writer_copy_drop(Writer& w) {
  if (!in_run(w)) return;
  w.copy_run = false;
  w.copy_in_entry = false;
  w.copy_fill = 0;
  w.copy_count = 0;
  // The names of the run's entries go with them.
  names_trim(w.names, w.copy_names_kept, w.copy_names_pool);
  writer_drop_entry(w);
}

}  // namespace zq
