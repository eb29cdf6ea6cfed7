#include "reader/directory.h"

#include <cerrno>
#include <cstring>

#include "format/headers.h"
#include "format/signature_scan.h"
#include "reader/decoding.h"

namespace zq {

namespace {

constexpr int kDescriptorSize = 6;

// Reads exactly count bytes: 0, the code of a failed read, or
// ZQ_ERR_TRUNCATED when the file ends first.
int read_exact(Reader& r, void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (int err = io_read(r.source.io, buffer, count, &got)) return err;
  return got == count ? 0 : ZQ_ERR_TRUNCATED;
}

int tell(Reader& r, uint64_t* position) { return io_seek(r.source.io, 0, SeekFrom::current, position); }

// Bytes of an extra area handed out one at a time through a small buffer.
struct AreaBytes {
  Reader& r;
  uint32_t unread;  // bytes of the area not yet read from the file
  uint32_t held = 0;
  uint32_t next = 0;
  uint8_t buffer[512] = {};

  int take(uint8_t* byte) {
    if (next == held) {
      uint32_t count = unread < sizeof buffer ? unread : sizeof buffer;
      if (int err = read_exact(r, buffer, count)) return err;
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
int walk_tags(Reader& r, uint32_t remaining) {
  AreaBytes area{r, remaining};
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
      // a tag byte alone, nothing follows it
    } else {
      break;  // extent not defined: the walk ends
    }
  }
  return tag8 ? ZQ_ERR_TAG8 : 0;
}

void take_options(Reader& r, int options) {
  r.output.ebcdic_to_ascii = (options & ZQ_OPT_EBCDIC_TO_ASCII) != 0;
  r.output.lf_to_crlf = (options & ZQ_OPT_LF_TO_CRLF) != 0;
  r.output.fixed_lines = (options & ZQ_OPT_FIXED_LINES) != 0;
}

}  // namespace

int reader_seek(Reader& r, uint64_t position) {
  if (position > kLastSeekable) return EINVAL;
  uint64_t now = 0;
  return io_seek(r.source.io, static_cast<int64_t>(position), SeekFrom::start, &now);
}

int read_entry_header(Reader& r, uint64_t* header_at) {
  if (int err = tell(r, header_at)) return err;
  if (int err = read_exact(r, r.directory.entry_bytes, kEntryHeaderSize)) return err;
  take_entry_header(r, *header_at);
  return 0;
}

void take_entry_header(Reader& r, uint64_t header_at) {
  decode_entry_header(r.directory.entry_bytes, read_archive(r), &r.directory.entry);
  const EntryInfo& e = r.directory.entry;
  r.directory.next_header = header_at + kEntryHeaderSize + e.extra_length + e.stored_size;
}

// After an archive header is found the next-header position is its first
// entry header, so a scan for a further archive on an archive without
// entries goes on past it instead of finding the same header again.
int find_archive(Reader& r) {
  // The scan reads through the scratch block, ahead of the header it finds,
  // and goes back to it: a forward-only file can go back within the bytes it
  // holds, so the scan reads no more at once.
  const uint32_t buffer_size = r.source.forward_only ? kLookback : static_cast<uint32_t>(kOutBlockSize);
  // The scan writes a header's fields where it finds one, even one it then
  // refuses; where it finds none, the archive read with stays what it was.
  ArchiveFields header = read_archive(r);
  uint64_t offset = read_archive_offset(r);
  int err = scan_for_archive(r.source.io, &header, &offset, scratch_block(r), buffer_size);
  r.directory.header = header;
  r.directory.archive_offset = offset;
  r.directory.archive_in_use = ArchiveInUse::directory;
  if (err == 0) r.directory.next_header = r.directory.archive_offset + kArchiveHeaderSize;
  return err;
}

int select_read_entry(Reader& r, uint64_t header_at, int options) {
  r.cursor.data_unchecked = false;
  take_options(r, options);
  // Every entry gets its own output stage: the record layer, reset, when it
  // carries a record descriptor, else the conversion stage.
  const EntryInfo& entry = r.directory.entry;
  uint32_t remaining = entry.extra_length;
  if (read_archive(r).variant == kVariantRecords && remaining >= kDescriptorSize) {
    uint8_t descriptor[kDescriptorSize];
    if (int err = read_exact(r, descriptor, kDescriptorSize)) return err;
    install_record_layer(r, descriptor[1] & 0xC0);
    remaining -= kDescriptorSize;
  } else {
    install_conversion_stage(r);
  }
  if (read_archive(r).writer_level >= kWriterLevel && remaining > 0) {
    if (int err = walk_tags(r, remaining)) return err;
  }
  if (int err = reader_seek(r, header_at + kEntryHeaderSize + entry.extra_length)) return err;
  prepare_decoding(r);
  r.cursor.data_unchecked = true;
  r.cursor.data_end = header_at + kEntryHeaderSize + entry.extra_length + entry.stored_size;
  return 0;
}

int reach(Reader& r, uint64_t end) {
  if (r.source.forward_only) {
    if (int err = reader_seek(r, end)) return err;
    return r.source.forward.ended && r.source.forward.received < end ? ZQ_ERR_TRUNCATED : 0;
  }
  if (end == 0) return 0;
  if (int err = reader_seek(r, end - 1)) return err;
  uint8_t last = 0;
  return read_exact(r, &last, 1);
}

int check_data_area(Reader& r) {
  if (!r.cursor.data_unchecked) return 0;
  r.cursor.data_unchecked = false;
  // Every byte of the area was read: it is all there.
  if (r.source.stored_remaining == 0) return 0;
  return reach(r, r.cursor.data_end);
}

int check_decoded(const Reader& r) {
  if (read_archive(r).no_verify != 0) return 0;
  if (r.directory.entry.crc != r.output.crc) return ZQ_ERR_CRC;
  // Bytes beyond the declared size were left undecoded: the counts may agree
  // and the CRC too, but the entry holds more than it says.
  const OutputState& o = r.output;
  if (o.overran || uint64_t{r.directory.entry.original_size} + o.inserted_count != o.delivered_count) {
    return ZQ_ERR_SIZE;
  }
  return 0;
}

void reader_abandon(Reader& r) {
  if (reader_is_open(r) && r.source.io.close != nullptr) r.source.io.close(r.source.io.context);
  r.phase = ReaderPhase::closed;
  r.source.forward_only = false;
  r.directory.visited_count = 0;
  r.cursor.data_unchecked = false;
  install_conversion_stage(r);
}

int reader_open(Reader& r, const zq_io& io) {
  reader_abandon(r);
  r.source.io = io;
  r.phase = ReaderPhase::open;
  return find_archive(r);
}

int reader_get_entry(Reader& r) {
  if (!reader_is_open(r)) return EBADF;
  uint64_t header_at = 0;
  if (int err = read_entry_header(r, &header_at)) return err;
  return reader_seek(r, header_at);
}

int reader_next_entry(Reader& r) {
  if (!reader_is_open(r)) return EBADF;
  if (r.directory.visited_count < read_archive(r).entry_count) ++r.directory.visited_count;
  if (r.directory.visited_count >= read_archive(r).entry_count) return ZQ_ERR_NO_MORE;
  if (int err = reader_seek(r, r.directory.next_header)) return err;
  return reader_get_entry(r);
}

int reader_select(Reader& r, const char* name, int options) {
  if (!reader_is_open(r)) return EBADF;
  drop_selection(r);
  if (name == nullptr) return EINVAL;
  if (read_archive(r).entry_count == 0) return ZQ_ERR_NOT_FOUND;

  // Read up to entry_count headers; after a mismatch the search goes on at
  // that entry's next-header position, as NETX_ZQD does. The options are
  // taken over with the first header read, so they hold also when no name
  // matches.
  uint64_t header_at = 0;
  bool found = false;
  for (uint32_t k = 0; k < read_archive(r).entry_count && !found; ++k) {
    if (k > 0) {
      if (int err = reader_seek(r, r.directory.next_header)) return err;
    }
    if (int err = read_entry_header(r, &header_at)) return err;
    take_options(r, options);
    found = std::strcmp(name, r.directory.entry.name) == 0;
  }
  if (!found) return ZQ_ERR_NOT_FOUND;
  return select_read_entry(r, header_at, options);
}

int reader_verify(Reader& r) {
  if (!reader_is_open(r)) return EBADF;
  drop_selection(r);
  // A data area cut short is reported even where the entry delivered all
  // its bytes: the archive is damaged, and that is told before what the CRC
  // and size say, as the handle API's reading tells it. The probe goes
  // first, so the file is left at the next-header position whatever it
  // finds (the header read last may be another than the selected one).
  const int cut = check_data_area(r);
  if (int err = reader_seek(r, r.directory.next_header)) return err;
  if (cut != 0) return cut;
  return check_decoded(r);
}

int reader_next_archive(Reader& r, bool* legacy_percent_set) {
  *legacy_percent_set = false;
  if (!reader_is_open(r)) return EBADF;
  r.cursor.legacy_percent = 0.0f;
  *legacy_percent_set = true;
  r.directory.visited_count = 0;
  drop_selection(r);
  // A scan that runs to the end of the file, or stops at a header of another
  // format version, finds no further archive. A read or seek that fails is
  // not the end of the file: its code tells the host that archives may
  // follow unseen.
  if (int err = reader_seek(r, r.directory.next_header)) return err;
  const int err = find_archive(r);
  if (err == ZQ_ERR_TRUNCATED || err == ZQ_ERR_BAD_VERSION) return ZQ_ERR_NO_MORE;
  return err;
}

int reader_close(Reader& r) {
  if (!reader_is_open(r)) return EBADF;
  r.phase = ReaderPhase::closed;
  if (r.source.io.close != nullptr) {
    if (int err = r.source.io.close(r.source.io.context)) return err < 0 ? -err : err;
  }
  return 0;
}

}  // namespace zq
