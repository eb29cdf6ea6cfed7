#include "reader/directory.h"

#include <cerrno>
#include <cstring>

#include "format/headers.h"
#include "format/signature_scan.h"
#include "frame/paths.h"
#include "frame/state.h"
#include "reader/decoding.h"

namespace zq {

namespace {

constexpr int kDescriptorSize = 6;

ReaderState& reader() { return g_lib.reader; }

// Reads exactly count bytes: 0, the errno of a failed read, or
// ZQ_ERR_TRUNCATED when the file ends first.
int read_exact(void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (int err = file_ops().read(reader().archive.handle, buffer, count, &got)) return err;
  return got == count ? 0 : ZQ_ERR_TRUNCATED;
}

int seek_to(uint64_t position) {
  uint64_t now = 0;
  return file_ops().seek(reader().archive.handle, static_cast<int64_t>(position), SeekFrom::start, &now);
}

int tell(uint64_t* position) {
  return file_ops().seek(reader().archive.handle, 0, SeekFrom::current, position);
}

// Reads the 48-byte entry header at the current position into the entry
// record and records its next-header position. *header_at receives the
// header's offset.
int read_entry_header(uint64_t* header_at) {
  if (int err = tell(header_at)) return err;
  uint8_t bytes[kEntryHeaderSize];
  if (int err = read_exact(bytes, kEntryHeaderSize)) return err;
  EntryInfo& entry = g_lib.shared.entry;
  decode_entry_header(bytes, g_lib.shared.header, &entry);
  reader().next_header = *header_at + kEntryHeaderSize + entry.extra_length + entry.stored_size;
  return 0;
}

EntryInfo* failed_entry(int32_t code) {
  fail(code);
  return &reader().failure_record;
}

// Bytes of an extra area handed out one at a time through a small buffer.
struct AreaBytes {
  uint32_t unread;  // bytes of the area not yet read from the file
  uint32_t held;
  uint32_t next;
  uint8_t buffer[512];

  int take(uint8_t* byte) {
    if (next == held) {
      uint32_t count = unread < sizeof buffer ? unread : sizeof buffer;
      if (int err = read_exact(buffer, count)) return err;
      unread -= count;
      held = count;
      next = 0;
    }
    *byte = buffer[next++];
    return 0;
  }
};

// Walks the tagged records of an extra area of `remaining` bytes. Returns 0,
// ZQ_ERR_TAG_REFUSED, ZQ_ERR_TAG8 or a read failure. The caller positions
// the file at the data area afterwards, whatever was read.
int walk_tags(uint32_t remaining) {
  AreaBytes area{};
  area.unread = remaining;
  bool tag8 = false;
  auto skip = [&](uint32_t count) -> int {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t ignored;
      if (int err = area.take(&ignored)) return err;
    }
    remaining -= count;
    return 0;
  };
  while (remaining > 0) {
    uint8_t tag = 0;
    if (int err = area.take(&tag)) return err;
    --remaining;
    if (tag == 8) {
      tag8 = true;
      if (remaining < 4) break;
      if (int err = skip(4)) return err;
    } else if (tag >= 9 && tag <= 15) {
      return ZQ_ERR_TAG_REFUSED;
    } else if (tag == 0x31 || tag == 0x34) {
      if (remaining == 0) break;
      uint8_t length = 0;
      if (int err = area.take(&length)) return err;
      --remaining;
      if (remaining < length) break;
      if (int err = skip(length)) return err;
    } else if (tag == 0x32) {
      if (remaining < 12) break;
      if (int err = skip(12)) return err;
    } else if (tag == 0x33 || tag == 0x90) {
      // nothing to do
    } else {
      break;  // extent not defined: the walk ends
    }
  }
  return tag8 ? ZQ_ERR_TAG8 : 0;
}

// After an archive header is found the next-header position is its first
// entry header, so NEXT_HDR_ZQD on an archive without entries goes on past
// it instead of finding the same header again.
int find_archive() {
  ReaderState& r = reader();
  int err = scan_for_archive(r.archive.handle, &g_lib.shared.header, &r.archive_offset);
  if (err == 0) r.next_header = r.archive_offset + kArchiveHeaderSize;
  return err;
}

}  // namespace

int reader_init(const char* archive_path) {
  ReaderState& r = reader();
  if (r.archive.open) {
    // An earlier session was abandoned: nothing can use its file any more.
    file_ops().close(r.archive.handle);
    r.archive.open = false;
  }
  r.visited_count = 0;
  r.entry_ready = false;
  install_plain_stage();
  if (archive_path == nullptr) return fail(EINVAL);
  if (int err = copy_archive_path(archive_path, g_lib.shared.archive_path)) return fail(err);
  FileHandle handle = 0;
  if (int err = file_ops().open_read(g_lib.shared.archive_path, &handle)) return fail(err);
  r.archive = FileSlot{handle, true};
  if (int err = find_archive()) return fail(err);
  return 0;
}

EntryInfo* reader_get_entry() {
  if (!reader().archive.open) return failed_entry(EBADF);
  uint64_t header_at = 0;
  if (int err = read_entry_header(&header_at)) return failed_entry(err);
  if (int err = seek_to(header_at)) return failed_entry(err);
  return &g_lib.shared.entry;
}

EntryInfo* reader_next_entry() {
  ReaderState& r = reader();
  if (!r.archive.open) return failed_entry(EBADF);
  if (r.visited_count < g_lib.shared.header.entry_count) ++r.visited_count;
  if (r.visited_count >= g_lib.shared.header.entry_count) return failed_entry(ZQ_ERR_NO_MORE);
  if (int err = seek_to(r.next_header)) return failed_entry(err);
  return reader_get_entry();
}

int reader_select(const char* name, int options) {
  ReaderState& r = reader();
  if (!r.archive.open) return fail(EBADF);
  r.entry_ready = false;
  if (name == nullptr) return fail(EINVAL);
  const ArchiveFields& archive = g_lib.shared.header;
  EntryInfo& entry = g_lib.shared.entry;
  if (archive.entry_count == 0) return fail(ZQ_ERR_NOT_FOUND);

  // Read up to entry_count headers; after a mismatch the search goes on at
  // that entry's next-header position, as NETX_ZQD does.
  uint64_t header_at = 0;
  bool found = false;
  for (uint32_t k = 0; k < archive.entry_count && !found; ++k) {
    if (k > 0) {
      if (int err = seek_to(r.next_header)) return fail(err);
    }
    if (int err = read_entry_header(&header_at)) return fail(err);
    r.ebcdic_to_ascii = (options & ZQ_OPT_EBCDIC_TO_ASCII) != 0;
    r.lf_to_crlf = (options & ZQ_OPT_LF_TO_CRLF) != 0;
    r.fixed_lines = (options & ZQ_OPT_FIXED_LINES) != 0;
    found = std::strcmp(name, entry.name) == 0;
  }
  if (!found) return fail(ZQ_ERR_NOT_FOUND);

  // Every entry gets its own output stage: the record layer, reset, when it
  // carries a record descriptor, else the plain stage.
  uint32_t remaining = entry.extra_length;
  if (archive.variant == kVariantRecords && remaining >= kDescriptorSize) {
    uint8_t descriptor[kDescriptorSize];
    if (int err = read_exact(descriptor, kDescriptorSize)) return fail(err);
    install_record_layer(descriptor[1] & 0xC0);
    remaining -= kDescriptorSize;
  } else {
    install_plain_stage();
  }
  if (archive.writer_level >= kWriterLevel && remaining > 0) {
    if (int err = walk_tags(remaining)) return fail(err);
  }
  if (int err = seek_to(header_at + kEntryHeaderSize + entry.extra_length)) return fail(err);
  prepare_decoding();
  return 0;
}

int reader_verify() {
  ReaderState& r = reader();
  if (!r.archive.open) return fail(EBADF);
  r.entry_ready = false;
  if (int err = seek_to(r.next_header)) return fail(err);
  if (g_lib.shared.header.no_verify != 0) return 0;
  const EntryInfo& entry = g_lib.shared.entry;
  if (entry.crc != g_lib.shared.crc) return fail(ZQ_ERR_CRC);
  // Bytes beyond the declared size were left undecoded: the counts may agree
  // and the CRC too, but the entry holds more than it says.
  if (r.overran || uint64_t{entry.original_size} + r.inserted_count != r.delivered_count) {
    return fail(ZQ_ERR_SIZE);
  }
  return 0;
}

int reader_next_archive() {
  ReaderState& r = reader();
  if (!r.archive.open) return fail(EBADF);
  g_lib.shared.reduction = 0.0f;
  r.visited_count = 0;
  r.entry_ready = false;
  // A scan that runs to the end of the file, or stops at a header of another
  // format version, finds no further archive. A read or seek that fails is
  // not the end of the file: its errno tells the host that archives may
  // follow unseen.
  if (int err = seek_to(r.next_header)) return fail(err);
  const int err = find_archive();
  if (err == ZQ_ERR_TRUNCATED || err == ZQ_ERR_BAD_VERSION) return fail(ZQ_ERR_NO_MORE);
  if (err != 0) return fail(err);
  return 0;
}

int reader_end() {
  ReaderState& r = reader();
  if (!r.archive.open) return fail(EBADF);
  r.archive.open = false;
  r.entry_ready = false;
  if (int err = file_ops().close(r.archive.handle)) return fail(err);
  return 0;
}

}  // namespace zq
