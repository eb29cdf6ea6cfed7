#include "reader/walk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "format/entry_record.h"
#include "format/headers.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "reader/salvage.h"

namespace zq {

namespace {

// True while the walk stands where it starts: at its first archive, before
// that archive's first entry.
bool walk_at_start(const Reader& r) {
  const WalkState& w = r.walk;
  return !w.ended && w.index == 0 && w.count == 0 && w.position == w.archive_offset + kArchiveHeaderSize;
}

// The walk starts over at the archive found at offset 0. A forward-only
// file that stands at its start already is not scanned again: the bytes
// before its first archive may be more than it holds.
int walk_restart(Reader& r) {
  if (r.source.forward_only && walk_at_start(r)) {
    r.walk.archive_given = false;
    return 0;
  }
  if (int err = reader_seek(r, 0)) return err;
  const int err = find_archive(r);
  if (err == ZQ_ERR_TRUNCATED) return ZQ_ERR_NO_ARCHIVE;
  if (err != 0) return err;
  r.walk.header = r.directory.header;
  r.walk.archive_offset = r.directory.archive_offset;
  r.walk.index = 0;
  r.walk.count = 0;
  r.walk.position = r.directory.next_header;
  r.walk.archive_given = false;
  r.walk.ended = false;
  return 0;
}

// The directory's pieces read with the walk's archive from here on, until
// a selection loads another one (load_archive).
void use_walk_archive(Reader& r) { r.directory.archive_in_use = ArchiveInUse::walk; }

// Ends the walk: after an error nothing further can be trusted to be found.
int walk_fails(Reader& r, int code) {
  r.walk.ended = true;
  return code;
}

// Moves the walk to the archive after the current one's last entry header:
// 0 with *found, false at the end of the file (or at a header of another
// format version), or the code.
int advance_archive(Reader& r, bool* found) {
  *found = false;
  use_walk_archive(r);
  // The last entry's data area ends where the scan begins: a file that ends
  // before is cut, not at its end. (Every earlier entry's area ends at a
  // header the walk read whole.)
  if (int err = reach(r, r.walk.position)) return walk_fails(r, err);
  const int err = find_archive(r);
  if (err == ZQ_ERR_TRUNCATED || err == ZQ_ERR_BAD_VERSION) {
    r.walk.ended = true;
    return 0;
  }
  if (err != 0) return walk_fails(r, err);
  r.walk.header = r.directory.header;
  r.walk.archive_offset = r.directory.archive_offset;
  ++r.walk.index;
  r.walk.count = 0;
  r.walk.position = r.directory.next_header;
  r.walk.archive_given = false;
  *found = true;
  return 0;
}

// Reads the walk's next entry header of the current archive (one is left).
int read_next_header(Reader& r) {
  use_walk_archive(r);
  uint64_t header_at = 0;
  if (int err = reader_seek(r, r.walk.position)) return walk_fails(r, err);
  if (int err = read_entry_header(r, &header_at)) return walk_fails(r, err);
  ++r.walk.count;
  r.walk.position = r.directory.next_header;
  return 0;
}

// Makes the archive that starts at offset the one read with: the one read
// with already, or its header loaded into r.directory.header.
int load_archive(Reader& r, uint64_t offset) {
  if (read_archive_offset(r) == offset) return 0;
  // An entry the salvage walk found before any archive header.
  if (offset == kAssumedArchiveOffset && r.salvage.assumed) {
    r.directory.header = kAssumedArchive;
    r.directory.archive_offset = offset;
    r.directory.archive_in_use = ArchiveInUse::directory;
    return 0;
  }
  uint8_t bytes[kArchiveHeaderSize];
  uint32_t got = 0;
  if (int err = reader_seek(r, offset)) return err;
  if (int err = io_read(r.source.io, bytes, kArchiveHeaderSize, &got)) return err;
  if (got != kArchiveHeaderSize || std::memcmp(bytes, kSignature, kSignatureSize) != 0) return EINVAL;
  ArchiveFields fields;
  decode_archive_fields(bytes + kSignatureSize, &fields);
  if (fields.format_version != kFormatVersion) return EINVAL;
  r.directory.header = fields;
  r.directory.archive_offset = offset;
  r.directory.archive_in_use = ArchiveInUse::directory;
  return 0;
}

bool same_entry(const EntryInfo& e, const zq_entry& x) {
  // Up to the NUL only: what follows it depends on the names read before.
  return std::strncmp(e.name, x.name, sizeof e.name) == 0 && e.method == x.method &&
         e.line_length == x.line_length && e.crc == x.crc && e.extra_length == x.extra_length &&
         e.original_size == x.original_size && e.stored_size == x.stored_size;
}

}  // namespace

int walk_open(Reader& r, const zq_io& io, bool need_archive) {
  reader_abandon(r);
  if (io.seek == nullptr) {
    forward_start(&r.source.forward, io);
    r.source.io = forward_io(&r.source.forward);
    r.source.forward_only = true;
  } else {
    r.source.io = io;
  }
  r.phase = ReaderPhase::open;
  salvage_reset(r);
  if (int err = walk_restart(r)) {
    // A file for the salvage walk may hold no archive header that reads.
    if (!need_archive && (err == ZQ_ERR_NO_ARCHIVE || err == ZQ_ERR_BAD_VERSION)) {
      r.walk.ended = true;
      return 0;
    }
    // The open reports err; what the close of the file gives is dropped.
    reader_close(r);
    return err;
  }
  return 0;
}

int walk_next(Reader& r, zq_entry* entry, bool* found) {
  *found = false;
  if (!reader_is_open(r)) return EBADF;
  if (entry == nullptr) return EINVAL;
  if (r.walk.ended) return 0;
  while (r.walk.count >= r.walk.header.entry_count) {
    bool further = false;
    if (int err = advance_archive(r, &further)) return err;
    if (!further) return 0;
  }
  const uint64_t header_at = r.walk.position;
  if (int err = read_next_header(r)) return err;
  copy_entry_record(r.directory.entry, r.walk.index, r.walk.archive_offset, header_at, entry);
  *found = true;
  return 0;
}

void walk_archive(const Reader& r, zq_archive* archive) {
  copy_archive_record(r.walk.header, r.walk.archive_offset, r.walk.index, archive);
}

int walk_next_archive(Reader& r, zq_archive* archive, bool* found) {
  *found = false;
  if (!reader_is_open(r)) return EBADF;
  if (archive == nullptr) return EINVAL;
  if (r.walk.ended) return 0;
  if (r.walk.archive_given) {
    // Past the entries of the archive given last: a further archive is
    // looked for after its last entry header, as every reader of the
    // format does.
    while (r.walk.count < r.walk.header.entry_count) {
      if (int err = read_next_header(r)) return err;
    }
    bool further = false;
    if (int err = advance_archive(r, &further)) return err;
    if (!further) return 0;
  }
  r.walk.archive_given = true;
  walk_archive(r, archive);
  *found = true;
  return 0;
}

int walk_find(Reader& r, const char* name, zq_entry* entry, bool* found) {
  *found = false;
  if (!reader_is_open(r)) return EBADF;
  if (name == nullptr || entry == nullptr) return EINVAL;
  if (int err = walk_restart(r)) {
    // A forward-only file that cannot go back to its start has moved
    // nowhere: the walk goes on where it stands.
    if (err == ESPIPE && r.source.forward_only) return err;
    return walk_fails(r, err);
  }
  for (;;) {
    if (int err = walk_next(r, entry, found)) return err;
    if (!*found || std::strcmp(entry->name, name) == 0) return 0;
  }
}

int walk_select_ahead(Reader& r, const zq_entry& entry, int options, uint8_t* ahead, uint32_t size,
                      uint32_t* got) {
  if (!reader_is_open(r)) return EBADF;
  drop_selection(r);
  *got = 0;
  // A record of another file may name any place: one no seek can reach, or
  // one where this file holds no whole entry header, is no entry of it.
  const bool assumed = entry.archive_offset == kAssumedArchiveOffset && r.salvage.assumed;
  if ((entry.archive_offset > kLastSeekable && !assumed) || entry.header_offset > kLastSeekable) return EINVAL;
  if (int err = load_archive(r, entry.archive_offset)) return err;
  const uint64_t header_at = entry.header_offset;
  if (int err = reader_seek(r, header_at)) return err;
  if (size >= kEntryHeaderSize) {
    if (int err = io_read(r.source.io, ahead, size, got)) return err;
    if (*got < kEntryHeaderSize) return EINVAL;
    std::memcpy(r.directory.entry_bytes, ahead, kEntryHeaderSize);
    take_entry_header(r, header_at);
    if (int err = reader_seek(r, header_at + kEntryHeaderSize)) return err;
  } else {
    uint64_t at = 0;
    if (int err = read_entry_header(r, &at)) return err == ZQ_ERR_TRUNCATED ? EINVAL : err;
  }
  if (!same_entry(r.directory.entry, entry)) return EINVAL;
  return select_read_entry(r, header_at, options);
}

int walk_select(Reader& r, const zq_entry& entry, int options) {
  uint32_t got = 0;
  return walk_select_ahead(r, entry, options, nullptr, 0, &got);
}

int walk_read(Reader& r, const zq_entry& entry, int options, zq_sink sink, void* context, bool* decoded) {
  *decoded = false;
  if (!reader_is_open(r)) return EBADF;
  if (sink == nullptr) return EINVAL;
  if (int err = walk_select(r, entry, options)) return err;
  *decoded = true;
  if (int err = decode_to_sink(r, sink, context)) return err;
  // A data area the file cuts short is a cut archive, reported before what
  // the CRC and size say (which a no_verify archive skips): the code is the
  // same in every archive, and the salvage walk's.
  if (int err = check_data_area(r)) return err;
  return check_decoded(r);
}

}  // namespace zq
