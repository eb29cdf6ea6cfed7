// The writer session: the temporary archive, reserved headers filled in
// afterwards, line statistics, the expansion fallback and the commit.
#include "writer/session.h"

#include <cerrno>
#include <cstring>

#include "format/crc16.h"
#include "format/headers.h"
#include "frame/paths.h"
#include "legacy/archive_path.h"
#include "frame/state.h"
#include "format/crc_span.h"
#include "writer/encoder.h"
#include "writer/write_buffer.h"

namespace zq {

namespace {

constexpr char kTempTemplate[] = "ZQTMPXXXXXX";
constexpr int kTempNameLength = sizeof kTempTemplate - 1;
constexpr int kLetters = 26;
constexpr uint16_t kMaxEntries = 0xFFFF;

WriterState& writer() { return g_lib.writer; }

void release_mark() {
  WriterState& w = writer();
  if (w.mark.open) file_ops().release(w.mark.handle);
  w.mark.open = false;
}

// Closes the temporary archive and removes it; results are not checked,
// since the file is being given up. The live mark goes last, so no remover
// of leftovers takes the name while it is still ours.
void discard_temporary() {
  WriterState& w = writer();
  if (w.archive.open) {
    file_ops().close(w.archive.handle);
    w.archive.open = false;
  }
  if (w.temp_path[0] != '\0') file_ops().remove(w.temp_path);
  release_mark();
  w.phase = WriterPhase::closed;
}

// Creates the temporary archive beside the file the commit replaces: its
// directory part, then "ZQTMP", a letter from a to z, and the thread
// identifier's five low decimal digits. A taken name is first offered to
// remove_abandoned: a leftover of a writer that died (no live mark) goes and
// its name is used; a name a live writer marks, or that is no leftover,
// moves on to the next letter, as does one whose exclusive create or mark
// finds it taken.
int create_temporary() {
  WriterState& w = writer();
  const FileOps& ops = file_ops();
  const char* target = w.target_path;
  const size_t dir = directory_part_length(target);
  if (dir + kTempNameLength >= static_cast<size_t>(kTempPathSize)) return ENAMETOOLONG;
  std::memcpy(w.temp_path, target, dir);
  char* name = w.temp_path + dir;
  std::memcpy(name, kTempTemplate, kTempNameLength + 1);
  uint32_t id = ops.thread_id() % 100000;
  for (int i = kTempNameLength - 1; i >= kTempNameLength - 5; --i) {
    name[i] = static_cast<char>('0' + id % 10);
    id /= 10;
  }
  for (int letter = 0; letter < kLetters; ++letter) {
    name[kTempNameLength - 6] = static_cast<char>('a' + letter);
    if (ops.name_taken(w.temp_path) && ops.remove_abandoned(w.temp_path) != 0) continue;
    FileHandle handle = 0;
    int err = ops.create_exclusive(w.temp_path, &handle);
    if (err == EEXIST) continue;
    if (err != 0) return err;
    FileHandle mark = 0;
    err = ops.mark_live(handle, w.temp_path, &mark);
    if (err != 0) {
      ops.close(handle);
      // EEXIST: a remover took the file away before it was marked, and the
      // name may already be another writer's.
      if (err == EEXIST) continue;
      ops.remove(w.temp_path);
      return err;
    }
    w.archive.handle = handle;
    w.archive.open = true;
    w.mark.handle = mark;
    w.mark.open = true;
    return 0;
  }
  return EEXIST;
}

// Puts count zero bytes into the write buffer, which is empty or nearly so:
// callers flush first, and reserve less than the buffer holds.
void reserve(int count) {
  WriterState& w = writer();
  std::memset(w.write_buffer + w.buffer_fill, 0, static_cast<size_t>(count));
  w.buffer_fill += count;
}

// The common start of HDR_ZQC and RESTART_ZQC, with the method already set.
// When the reserved header cannot be written it is dropped and the entry is
// not begun.
int begin_entry() {
  WriterState& w = writer();
  reserve(kEntryHeaderSize);
  g_lib.shared.entry.extra_length = 0;
  if (int err = flush_write_buffer()) {
    w.buffer_fill = 0;
    return fail(err);
  }
  w.data_offset = g_lib.shared.byte_counter;
  w.input_bytes = 0;
  w.current_line = 0;
  w.longest_line = 0;
  w.entry_failed = false;
  w.entry_error = 0;
  g_lib.shared.crc = kCrcInit;
  if (g_lib.shared.entry.method == kMethod18) start_method18();
  w.phase = WriterPhase::in_entry;
  return 0;
}

// Gives up the entry in progress: the byte counter goes back to its header,
// so the next entry is written over it. The file is moved there now, or,
// when that seek fails, before the next write.
void drop_entry() {
  WriterState& w = writer();
  w.buffer_fill = 0;
  g_lib.shared.byte_counter = w.header_offset;
  seek_to(w.header_offset);
  w.phase = WriterPhase::open;
}

int drop_entry_with(int err) {
  drop_entry();
  return fail(err);
}

// Line statistics over one chunk: lines are the runs between LF bytes, a
// line runs on across chunks, and the line in progress counts with its
// length so far. No line is longer than its entry, so 32 unsigned bits hold
// every length.
void count_lines(const uint8_t* data, int32_t length) {
  WriterState& w = writer();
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
void store_bytes(const uint8_t* data, int32_t length) {
  WriterState& w = writer();
  while (length > 0) {
    const int32_t room = kBufferSize - w.buffer_fill;
    const int32_t count = length < room ? length : room;
    std::memcpy(w.write_buffer + w.buffer_fill, data, static_cast<size_t>(count));
    w.buffer_fill += count;
    data += count;
    length -= count;
    if (w.buffer_fill == kBufferSize) flush_entry_data();
  }
}

float reduction_of(uint32_t original_size, uint32_t stored_size) {
  if (original_size == 0) return 100.0f;
  return static_cast<float>((1.0 - static_cast<double>(stored_size) / static_cast<double>(original_size)) * 100.0);
}

}  // namespace

int writer_init(const char* archive_path) {
  // A session that was never ended can no longer be finished: its temporary
  // archive goes.
  if (writer().phase != WriterPhase::closed) discard_temporary();
  WriterState& w = writer();
  w.temp_path[0] = '\0';
  if (archive_path == nullptr) return fail(EINVAL);
  if (int err = copy_archive_path(archive_path, g_lib.shared.archive_path)) return fail(err);
  if (int err = file_ops().final_target(g_lib.shared.archive_path, w.target_path, kTempPathSize)) return fail(err);
  if (int err = create_temporary()) {
    w.temp_path[0] = '\0';
    return fail(err);
  }
  // Before any byte is written: the archive that is re-created keeps its
  // permissions from the start, so a private one is never readable by
  // others, not even while it is being written.
  if (int err = file_ops().copy_attributes(w.target_path, w.archive.handle)) {
    discard_temporary();
    w.temp_path[0] = '\0';
    return fail(err);
  }
  w.phase = WriterPhase::open;
  w.buffer_fill = 0;
  w.position_lost = false;
  g_lib.shared.byte_counter = 0;
  g_lib.shared.header = ArchiveFields{kFormatVersion, kWriterLevel, kWriterVariant, 0, 1, 0, 0};
  reserve(kArchiveHeaderSize);
  return 0;
}

int writer_begin(const char* entry_path) {
  WriterState& w = writer();
  if (w.phase == WriterPhase::closed) return fail(EBADF);
  if (entry_path == nullptr) return fail(EINVAL);
  const size_t length = strnlen(entry_path, kPathSize);
  if (length >= static_cast<size_t>(kPathSize)) return fail(ENAMETOOLONG);
  const char* name = final_component(entry_path);
  const size_t name_length = std::strlen(name);
  if (name_length > static_cast<size_t>(kNameBytes)) return fail(ENAMETOOLONG);

  // An entry begun and not ended is given up: the new one goes over it.
  if (w.phase == WriterPhase::in_entry) drop_entry();
  std::memcpy(w.entry_name, name, name_length + 1);
  if (int err = flush_write_buffer()) return fail(err);
  w.phase = WriterPhase::open;
  w.header_offset = g_lib.shared.byte_counter;
  g_lib.shared.entry.method = kMethod18;
  return begin_entry();
}

int writer_feed(const void* data, int length) {
  WriterState& w = writer();
  if (w.phase == WriterPhase::closed) return fail(EBADF);
  if (w.phase != WriterPhase::in_entry || length < 0 || (data == nullptr && length > 0)) return fail(EINVAL);
  if (w.entry_failed || length == 0) return 0;
  if (static_cast<uint32_t>(length) > UINT32_MAX - w.input_bytes) {
    w.entry_failed = true;
    w.entry_error = EFBIG;
    return fail(EFBIG);
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  count_lines(bytes, length);
  // The CRC register is read only when the entry ends, so the chunk's CRC is
  // taken in one pass, eight bytes a step, before its bytes are coded.
  g_lib.shared.crc = crc16_span(g_lib.shared.crc, bytes, static_cast<uint32_t>(length));
  if (g_lib.shared.entry.method == kMethod18) {
    encode_method18(bytes, length);
  } else {
    store_bytes(bytes, length);
  }
  w.input_bytes += static_cast<uint32_t>(length);
  return 0;
}

int writer_finish() {
  WriterState& w = writer();
  if (w.phase == WriterPhase::closed) return fail(EBADF);
  if (w.phase != WriterPhase::in_entry) return fail(EINVAL);
  EntryInfo& entry = g_lib.shared.entry;

  if (!w.entry_failed && g_lib.shared.header.entry_count == kMaxEntries) {
    w.entry_failed = true;
    w.entry_error = EFBIG;
  }
  if (w.input_bytes == 0) {
    // An entry without bytes is stored empty: no method-18 stream can stand
    // for zero bytes, so its max_bits byte is taken back.
    entry.method = kMethodStored;
    w.buffer_fill = 0;
  } else if (entry.method == kMethod18 && !w.entry_failed) {
    end_method18();
  }
  if (w.entry_failed) return drop_entry_with(w.entry_error);
  if (int err = flush_write_buffer()) return drop_entry_with(err);

  const uint32_t end = g_lib.shared.byte_counter;
  std::memcpy(entry.name, w.entry_name, std::strlen(w.entry_name) + 1);
  entry.original_size = w.input_bytes;
  entry.stored_size = end - w.data_offset;
  entry.line_length = static_cast<uint16_t>(w.longest_line);
  entry.crc = g_lib.shared.crc;
  entry.extra_length = 0;
  uint8_t header[kEntryHeaderSize];
  encode_entry_header(entry, header);
  if (int err = write_at(w.header_offset, header, kEntryHeaderSize)) return drop_entry_with(err);

  g_lib.shared.reduction = reduction_of(entry.original_size, entry.stored_size);
  ++w.figure_sets;
  if (g_lib.shared.reduction < 0.0f && entry.method != kMethodStored) {
    // Expanded: the entry is fed again and stored over this attempt.
    g_lib.shared.byte_counter = w.header_offset;
    entry.method = kMethodStored;
    w.phase = WriterPhase::rewound;
    if (int err = seek_to(w.header_offset)) return drop_entry_with(err);
    return fail(ZQ_ERR_EXPANDED);
  }
  if (int err = seek_to(end)) return drop_entry_with(err);
  ++g_lib.shared.header.entry_count;
  w.phase = WriterPhase::open;
  return 0;
}

int writer_restart() {
  WriterState& w = writer();
  if (w.phase == WriterPhase::closed) return fail(EBADF);
  if (w.phase != WriterPhase::rewound) return fail(EINVAL);
  if (int err = flush_write_buffer()) return fail(err);
  w.header_offset = g_lib.shared.byte_counter;
  return begin_entry();
}

int writer_end() {
  WriterState& w = writer();
  if (w.phase == WriterPhase::closed) return fail(EBADF);
  // An entry begun and not ended is given up: its buffered bytes are
  // dropped, and those already written stay after the last entry, where
  // they belong to no entry.
  if (w.phase == WriterPhase::in_entry) w.buffer_fill = 0;
  int err = flush_write_buffer();
  if (err == 0) {
    uint8_t header[kArchiveHeaderSize];
    encode_archive_header(g_lib.shared.header, header);
    err = write_at(0, header, kArchiveHeaderSize);
  }
  if (err == 0) err = file_ops().sync(w.archive.handle);
  if (err == 0) {
    w.archive.open = false;
    err = file_ops().close(w.archive.handle);
  }
  if (err == 0) err = file_ops().rename_replace(w.temp_path, w.target_path);
  if (err != 0) {
    discard_temporary();
    return fail(err);
  }
  release_mark();
  w.phase = WriterPhase::closed;
  w.temp_path[0] = '\0';
  return 0;
}

}  // namespace zq
