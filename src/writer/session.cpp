// The writer session: reserved headers filled in afterwards, line
// statistics, the expansion fallback and the commit.
#include "writer/session.h"

#include <cerrno>
#include <cstring>

#include "format/crc16.h"
#include "format/crc_span.h"
#include "format/headers.h"
#include "writer/encoder.h"
#include "writer/write_buffer.h"

namespace zq {

namespace {

constexpr uint16_t kMaxEntries = 0xFFFF;

// Puts count zero bytes into the write buffer, which is empty or nearly so:
// callers flush first, and reserve less than the buffer holds.
void reserve(Writer& w, int count) {
  std::memset(w.write_buffer + w.buffer_fill, 0, static_cast<size_t>(count));
  w.buffer_fill += count;
}

// The common start of HDR_ZQC and RESTART_ZQC, with the method already set.
// When the reserved header cannot be written it is dropped and the entry is
// not begun.
int start_entry(Writer& w) {
  reserve(w, kEntryHeaderSize);
  w.entry.extra_length = 0;
  if (int err = flush_write_buffer(w)) {
    w.buffer_fill = 0;
    return err;
  }
  w.data_offset = w.byte_counter;
  w.input_bytes = 0;
  w.current_line = 0;
  w.longest_line = 0;
  w.entry_failed = false;
  w.entry_error = 0;
  w.out_of_offsets = false;
  w.crc = kCrcInit;
  if (w.entry.method == kMethod18) start_method18(w);
  w.phase = WriterPhase::in_entry;
  return 0;
}

// Gives up the entry in progress: the byte counter goes back to its header,
// so the next entry is written over it. The file is moved there now, or,
// when that seek fails, before the next write.
void drop_entry(Writer& w) {
  w.buffer_fill = 0;
  w.byte_counter = w.header_offset;
  seek_to(w, w.header_offset);
  w.phase = WriterPhase::open;
}

int drop_entry_with(Writer& w, int err) {
  drop_entry(w);
  return err;
}

// Line statistics over one chunk: lines are the runs between LF bytes, a
// line runs on across chunks, and the line in progress counts with its
// length so far. No line is longer than its entry, so 32 unsigned bits hold
// every length.
void count_lines(Writer& w, const uint8_t* data, int32_t length) {
  const uint8_t* p = data;
  const uint8_t* const end = data + length;
  uint32_t current = w.current_line;
  uint32_t longest = w.longest_line;
  while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    const uint8_t* at = static_cast<const uint8_t*>(lf);
    const uint32_t line = current + static_cast<uint32_t>(at - p);
    if (line > longest) longest = line;
    current = 0;
    p = at + 1;
  }
  current += static_cast<uint32_t>(end - p);
  if (current > longest) longest = current;
  w.current_line = current;
  w.longest_line = longest;
}

// The stored method: the bytes go into the write buffer unchanged, as many
// at a time as the buffer has room for.
void store_bytes(Writer& w, const uint8_t* data, int32_t length) {
  while (length > 0) {
    const int32_t room = kWriteBufferSize - w.buffer_fill;
    const int32_t count = length < room ? length : room;
    std::memcpy(w.write_buffer + w.buffer_fill, data, static_cast<size_t>(count));
    w.buffer_fill += count;
    data += count;
    length -= count;
    if (w.buffer_fill == kWriteBufferSize) flush_entry_data(w);
  }
}

float reduction_of(uint32_t original_size, uint32_t stored_size) {
  if (original_size == 0) return 100.0f;
  return static_cast<float>((1.0 - static_cast<double>(stored_size) / static_cast<double>(original_size)) * 100.0);
}

}  // namespace

void writer_abort(Writer& w) {
  if (w.phase == WriterPhase::closed) return;
  if (w.io.close != nullptr) during_host_call(w, [&] { return w.io.close(w.io.context); });
  w.phase = WriterPhase::closed;
}

void writer_open(Writer& w, const zq_io& io, uint64_t base, bool trim_tail) {
  w.io = io;
  w.base = base;
  w.trim_tail = trim_tail;
  w.phase = WriterPhase::open;
  w.buffer_fill = 0;
  w.position_lost = false;
  w.byte_counter = 0;
  w.high_water = 0;
  w.have_last_entry = false;
  names_empty(w.names);
  w.header = ArchiveFields{kFormatVersion, kWriterLevel, kWriterVariant, 0, 1, 0, 0};
  reserve(w, kArchiveHeaderSize);
}

int writer_begin(Writer& w, const char* name) {
  if (w.phase == WriterPhase::closed) return EBADF;
  if (name == nullptr) return EINVAL;
  const size_t name_length = strnlen(name, kNameBytes + 1);
  if (name_length > static_cast<size_t>(kNameBytes)) return ENAMETOOLONG;

  // An entry begun and not ended is given up: the new one goes over it.
  if (w.phase == WriterPhase::in_entry) drop_entry(w);
  std::memcpy(w.entry_name, name, name_length);
  w.entry_name[name_length] = '\0';
  if (int err = flush_write_buffer(w)) return err;
  w.phase = WriterPhase::open;
  w.header_offset = w.byte_counter;
  w.entry.method = kMethod18;
  return start_entry(w);
}

int writer_feed(Writer& w, const void* data, int32_t length, int* write_error) {
  *write_error = 0;
  if (w.phase == WriterPhase::closed) return EBADF;
  if (w.phase != WriterPhase::in_entry || length < 0 || (data == nullptr && length > 0)) return EINVAL;
  if (w.entry_failed || length == 0) return 0;
  if (static_cast<uint32_t>(length) > UINT32_MAX - w.input_bytes) {
    w.entry_failed = true;
    w.entry_error = EFBIG;
    return EFBIG;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  count_lines(w, bytes, length);
  // The CRC register is read only when the entry ends, so the chunk's CRC is
  // taken in one pass before its bytes are coded.
  w.crc = crc16_span(w.crc, bytes, static_cast<uint32_t>(length));
  if (w.entry.method == kMethod18) {
    encode_method18(w, bytes, length);
  } else {
    store_bytes(w, bytes, length);
  }
  w.input_bytes += static_cast<uint32_t>(length);
  // The entry was not failed before: a write of its data failed here.
  if (w.entry_failed) *write_error = w.entry_error;
  return 0;
}

int writer_end_entry(Writer& w, bool* legacy_percent_set) {
  *legacy_percent_set = false;
  if (w.phase == WriterPhase::closed) return EBADF;
  if (w.phase != WriterPhase::in_entry) return EINVAL;
  EntryInfo& entry = w.entry;

  if (!w.entry_failed && w.header.entry_count == kMaxEntries) {
    w.entry_failed = true;
    w.entry_error = EFBIG;
  }
  if (w.input_bytes == 0) {
    // An entry without bytes is stored empty: no method-18 stream can stand
    // for zero bytes, so its max_bits byte is taken back.
    entry.method = kMethodStored;
    w.buffer_fill = 0;
  } else if (entry.method == kMethod18 && !w.entry_failed) {
    end_method18(w);
  }
  if (w.entry_failed) return drop_entry_with(w, w.entry_error);
  if (int err = flush_write_buffer(w)) return drop_entry_with(w, err);

  const uint32_t end = w.byte_counter;
  std::memcpy(entry.name, w.entry_name, std::strlen(w.entry_name) + 1);
  entry.original_size = w.input_bytes;
  entry.stored_size = end - w.data_offset;
  entry.line_length = static_cast<uint16_t>(w.longest_line);
  entry.crc = w.crc;
  entry.extra_length = 0;
  uint8_t header[kEntryHeaderSize];
  encode_entry_header(entry, header);
  if (int err = write_at(w, w.header_offset, header, kEntryHeaderSize)) return drop_entry_with(w, err);

  w.legacy_percent = reduction_of(entry.original_size, entry.stored_size);
  *legacy_percent_set = true;
  if (w.legacy_percent < 0.0f && entry.method != kMethodStored) {
    // Expanded: the entry is fed again and stored over this attempt.
    w.byte_counter = w.header_offset;
    entry.method = kMethodStored;
    w.phase = WriterPhase::rewound;
    if (int err = seek_to(w, w.header_offset)) return drop_entry_with(w, err);
    return ZQ_ERR_EXPANDED;
  }
  if (int err = seek_to(w, end)) return drop_entry_with(w, err);
  ++w.header.entry_count;
  w.phase = WriterPhase::open;
  w.last_entry = entry;
  w.last_header_offset = w.header_offset;
  w.have_last_entry = true;
  return 0;
}

bool writer_rewind_stored(Writer& w) {
  if (w.phase != WriterPhase::open || !w.out_of_offsets || w.entry.method != kMethod18) return false;
  w.entry.method = kMethodStored;
  w.phase = WriterPhase::rewound;
  return true;
}

int writer_restart(Writer& w) {
  if (w.phase == WriterPhase::closed) return EBADF;
  if (w.phase != WriterPhase::rewound) return EINVAL;
  if (int err = flush_write_buffer(w)) return err;
  w.header_offset = w.byte_counter;
  return start_entry(w);
}

void writer_drop_entry(Writer& w) {
  if (w.phase == WriterPhase::in_entry || w.phase == WriterPhase::rewound) drop_entry(w);
}

int writer_commit(Writer& w) {
  if (w.phase == WriterPhase::closed) return EBADF;
  // An entry begun and not ended is given up: its buffered bytes are
  // dropped. Those already written stay after the last entry, where they
  // belong to no entry, unless the archive ends at its last entry.
  if (w.phase == WriterPhase::in_entry) w.buffer_fill = 0;
  int err = flush_write_buffer(w);
  if (err == 0) {
    uint8_t header[kArchiveHeaderSize];
    encode_archive_header(w.header, header);
    err = write_at(w, 0, header, kArchiveHeaderSize);
  }
  if (err == 0 && w.io.commit != nullptr) {
    const uint32_t size = w.trim_tail ? w.byte_counter : w.high_water;
    const int result = during_host_call(w, [&] { return w.io.commit(w.io.context, size); });
    if (result < 0) err = -result;
  }
  // After a commit the close only lets the I/O go; without one it gives the
  // archive up (the path form removes its temporary file).
  if (w.io.close != nullptr) during_host_call(w, [&] { return w.io.close(w.io.context); });
  w.phase = WriterPhase::closed;
  return err;
}

}  // namespace zq
