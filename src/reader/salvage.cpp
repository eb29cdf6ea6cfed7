// The salvage walk.
//
// States (SalvageMode):
//   unstarted  nothing looked at since the open; the first call finds the
//              file's size and scans from offset 0.
//   walk       `position` is where the chain of headers of an archive leads,
//              with `count_left` of its entries still to come: an archive
//              header or a header a reader can follow (walkable) is taken
//              there, anything else starts a scan at the next byte.
//   scan       from `position` on, the first offset holding an archive
//              header or a plausible entry header (plausible_entry) is
//              taken; none up to the end of the file is the end.
//   ended      the end was given, or an error: every later call gives 0.
//
// A find is given after the run of bytes before it that nothing given
// covers (`covered_to` onwards), so a call either gives that run and keeps
// the find pending, or gives the find.
//
// Bound: every item lies further into the file than the one before (the
// walk goes on at `position`, and each way of setting it after an item at
// offset H leaves it above H), so the walk gives at most one item per byte
// and ends on every input. A scan reads each byte of its stretch once
// through the output block, plus one byte for each candidate of method 18.
#include "reader/salvage.h"

#include <cerrno>
#include <cstring>

#include "format/entry_record.h"
#include "reader/byte_source.h"
#include "reader/decoding.h"
#include "reader/directory.h"

namespace zq {

namespace {

constexpr uint8_t kLowestMaxBits = 9;
constexpr uint8_t kHighestMaxBits = 15;

// Field offsets of the 48-byte entry header (format/headers.h).
constexpr int kOriginalAt = 33;
constexpr int kStoredAt = 37;
constexpr int kMethodAt = 41;
constexpr int kLineAt = 42;
constexpr int kExtraAt = 46;

bool known_method(uint8_t method) { return method == kMethodStored || method == kMethod16 || method == kMethod18; }

// Reads up to count bytes at offset; fewer only at the end of the file.
int read_at(Reader& r, uint64_t offset, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (offset > kLastSeekable) return 0;  // past every byte a file can hold
  if (int err = reader_seek(r, offset)) return err;
  return io_read(r.source.io, buffer, count, got);
}

// Whether the file holds a byte at offset. A seek the I/O refuses counts as
// beyond the end: some I/O refuses those.
int holds_byte(Reader& r, uint64_t offset, bool* holds) {
  *holds = false;
  if (reader_seek(r, offset) != 0) return 0;
  uint8_t byte = 0;
  uint32_t got = 0;
  if (int err = io_read(r.source.io, &byte, 1, &got)) return err;
  *holds = got == 1;
  return 0;
}

// The file's size, for what runs past its end: the I/O has no seek from the
// end, so the last offset that holds a byte is found by doubling, then
// halving (some 2 log2(size) one-byte reads).
int find_file_size(Reader& r, uint64_t* size) {
  bool holds = false;
  if (int err = holds_byte(r, 0, &holds)) return err;
  if (!holds) {
    *size = 0;
    return 0;
  }
  uint64_t low = 0;   // holds a byte
  uint64_t high = 1;  // holds none, once the doubling stops
  for (;;) {
    if (int err = holds_byte(r, high, &holds)) return err;
    if (!holds) break;
    low = high;
    if (high > kLastSeekable / 2) {
      high = kLastSeekable;
      break;
    }
    high *= 2;
  }
  while (high - low > 1) {
    const uint64_t middle = low + (high - low) / 2;
    if (int err = holds_byte(r, middle, &holds)) return err;
    (holds ? low : high) = middle;
  }
  *size = high;
  return 0;
}

bool is_archive_header(const uint8_t* p) {
  return std::memcmp(p, kSignature, kSignatureSize) == 0 && p[kSignatureSize] == kFormatVersion;
}

constexpr int kCrcAt = 44;
constexpr uint16_t kEmptyCrc = 0xFFFF;  // the CRC register's preset, the CRC of no bytes

// A header the walk follows: one that can be true. Its name fits, its
// method is known, a stored entry's two sizes agree and an empty entry has
// the CRC of no bytes (which a zeroed header has not).
bool walkable(const uint8_t* p, const ArchiveFields& archive) {
  if (p[0] > kNameBytes || !known_method(p[kMethodAt])) return false;
  const bool little = archive.byte_order != 0;
  const uint32_t original = load_u32(p + kOriginalAt, little);
  if (original == 0 && load_u16(p + kCrcAt, little) != kEmptyCrc) return false;
  return p[kMethodAt] != kMethodStored || load_u32(p + kStoredAt, little) == original;
}

// A header the scan takes, apart from the method-18 stream's first byte:
// what every writer of the format writes and random bytes seldom hold.
bool plausible_fields(const uint8_t* p, const ArchiveFields& archive) {
  const int length = p[0];
  if (length < 1 || length > kNameBytes || !known_method(p[kMethodAt])) return false;
  // Name bytes: no control byte of the coding, no 0xFF (the fill).
  const bool ebcdic = archive.ebcdic_names != 0;
  const uint8_t lowest = ebcdic ? 0x40 : 0x20;
  for (int i = 1; i <= length; ++i) {
    const uint8_t b = p[i];
    if (b < lowest || b == 0xFF || (!ebcdic && b == 0x7F)) return false;
  }
  for (int i = length + 1; i <= kNameBytes; ++i) {
    if (p[i] != 0xFF) return false;
  }
  const bool little = archive.byte_order != 0;
  const uint32_t original = load_u32(p + kOriginalAt, little);
  const uint32_t stored = load_u32(p + kStoredAt, little);
  // The longest line, cut to 16 bits, is never longer than the entry.
  if (load_u16(p + kLineAt, little) > original) return false;
  if (original == 0 && load_u16(p + kCrcAt, little) != kEmptyCrc) return false;
  switch (p[kMethodAt]) {
    case kMethodStored:
      return stored == original;
    case kMethod18:
      return stored >= 1;  // the max_bits byte
    default:
      return original == 0 || stored >= 1;
  }
}

uint64_t data_offset(uint64_t header_at, const uint8_t* p, const ArchiveFields& archive) {
  return header_at + kEntryHeaderSize + load_u16(p + kExtraAt, archive.byte_order != 0);
}

bool valid_max_bits(uint8_t b) { return b >= kLowestMaxBits && b <= kHighestMaxBits; }

// A plausible entry header at `at` (p: its 48 bytes): the fields, and for
// method 18 the first byte of its data, which is read when it is not among
// the `held` bytes at `block` (the bytes from block_at on).
int plausible_entry(Reader& r, uint64_t at, const uint8_t* p, const uint8_t* block, uint64_t block_at,
                    uint32_t held, bool* plausible) {
  *plausible = plausible_fields(p, r.salvage.archive);
  if (!*plausible || p[kMethodAt] != kMethod18) return 0;
  const uint64_t first = data_offset(at, p, r.salvage.archive);
  uint8_t max_bits = 0;
  if (first - block_at < held) {
    max_bits = block[first - block_at];
  } else {
    uint32_t got = 0;
    if (int err = read_at(r, first, &max_bits, 1, &got)) return err;
    if (got == 0) max_bits = 0;
  }
  *plausible = valid_max_bits(max_bits);
  return 0;
}

void set_pending(SalvageState& s, SalvageFind find, uint64_t at, bool by_walk) {
  s.pending = find;
  s.pending_at = at;
  s.pending_by_walk = by_walk;
}

// Scans from s.position for the first archive header or plausible entry
// header, through the scratch block.
int scan(Reader& r) {
  SalvageState& s = r.salvage;
  uint8_t* block = scratch_block(r);
  uint64_t base = s.position;  // file offset of block[0]
  uint32_t held = 0;
  bool at_end = false;
  for (;;) {
    if (!at_end) {
      uint32_t got = 0;
      const uint32_t want = kOutBlockSize - held;
      if (int err = read_at(r, base + held, block + held, want, &got)) return err;
      held += got;
      at_end = got < want;
    }
    uint32_t i = 0;
    for (; i < held; ++i) {
      const uint32_t left = held - i;
      // A header that the block cuts short is looked at after the next read.
      if (!at_end && left < static_cast<uint32_t>(kEntryHeaderSize)) break;
      const uint8_t* p = block + i;
      if (left >= static_cast<uint32_t>(kArchiveHeaderSize) && is_archive_header(p)) {
        set_pending(s, SalvageFind::archive, base + i, false);
        return 0;
      }
      if (left < static_cast<uint32_t>(kEntryHeaderSize)) continue;
      bool plausible = false;
      if (int err = plausible_entry(r, base + i, p, block, base, held, &plausible)) return err;
      if (plausible) {
        set_pending(s, SalvageFind::entry, base + i, false);
        return 0;
      }
    }
    if (at_end) {
      set_pending(s, SalvageFind::end, base + held, false);
      return 0;
    }
    std::memmove(block, block + i, held - i);
    base += i;
    held -= i;
  }
}

// Finds the next thing from where the walk stands.
int locate(Reader& r) {
  SalvageState& s = r.salvage;
  if (s.mode == SalvageMode::walk) {
    if (s.position >= s.file_size) {
      set_pending(s, SalvageFind::end, s.file_size, false);
      return 0;
    }
    uint8_t bytes[kEntryHeaderSize];
    uint32_t got = 0;
    if (int err = read_at(r, s.position, bytes, kEntryHeaderSize, &got)) return err;
    if (got >= static_cast<uint32_t>(kArchiveHeaderSize) && is_archive_header(bytes)) {
      set_pending(s, SalvageFind::archive, s.position, false);
      return 0;
    }
    if (got == static_cast<uint32_t>(kEntryHeaderSize) && walkable(bytes, s.archive)) {
      set_pending(s, SalvageFind::entry, s.position, true);
      return 0;
    }
    // No header a reader could take: what follows is looked for.
    s.mode = SalvageMode::scan;
    ++s.position;
  }
  return scan(r);
}

int give_archive(Reader& r, zq_salvage_item* item) {
  SalvageState& s = r.salvage;
  const uint64_t at = s.pending_at;
  uint8_t bytes[kArchiveHeaderSize];
  uint32_t got = 0;
  if (int err = read_at(r, at, bytes, kArchiveHeaderSize, &got)) return err;
  if (got != static_cast<uint32_t>(kArchiveHeaderSize)) return ZQ_ERR_TRUNCATED;  // the file changed
  decode_archive_fields(bytes + kSignatureSize, &s.archive);
  s.have_archive = true;
  s.archive_offset = at;
  s.archive_index = s.archives_begun++;
  s.count_left = s.archive.entry_count;
  s.mode = SalvageMode::walk;
  s.position = at + kArchiveHeaderSize;
  if (s.covered_to < s.position) s.covered_to = s.position;
  item->kind = ZQ_SALVAGE_ARCHIVE;
  item->offset = at;
  item->size = kArchiveHeaderSize;
  copy_archive_record(s.archive, at, s.archive_index, &item->archive);
  return 0;
}

// The stored bytes that verifications of entries that did not verify may
// take, all together (zq.h): what bounds the walk's work in the file's size.
uint64_t failed_read_limit(uint64_t file_size) {
  constexpr uint64_t kFactor = 8;
  constexpr uint64_t kFloor = uint64_t{16} << 20;
  return file_size > (UINT64_MAX - kFloor) / kFactor ? UINT64_MAX : file_size * kFactor + kFloor;
}

// The sink of a verification: it stops the decoding once the entry has
// taken more stored bytes than the walk may still spend on one that fails.
struct VerifySink {
  const ByteSource* source;
  uint64_t allowance;
};

int within_allowance(void* context, const void*, size_t) {
  const auto* v = static_cast<const VerifySink*>(context);
  return consumed_count(*v->source) > v->allowance ? 1 : 0;
}

// Decodes the entry whose header r.directory.entry holds (read at header_at) to
// nowhere and checks it as zq_reader_read does, but for the CRC and size
// checks, which hold in every archive: 0 or the code of its first fault,
// ZQ_ERR_TRUNCATED for a stream that decoded but whose data area the file
// cuts short. *consumed: the stored bytes its decoding took; *stream_held:
// the stream decoded and passed the CRC and size checks (it may still be
// cut). A fault of the entry is no failure of the walk: the caller gives
// the code as the entry's status.
int verify_entry(Reader& r, uint64_t header_at, uint64_t* decoded, uint64_t* consumed, bool* stream_held) {
  *decoded = 0;
  *consumed = 0;
  *stream_held = false;
  const uint64_t limit = failed_read_limit(r.salvage.file_size);
  VerifySink sink{&r.source, r.salvage.failed_reads < limit ? limit - r.salvage.failed_reads : 0};
  int status = select_read_entry(r, header_at, 0);
  if (status == 0) {
    if (sink.allowance == 0 && r.directory.entry.stored_size > 0) {
      // Spent: not a byte more is read for an entry that may fail.
      status = ZQ_ERR_SALVAGE_LIMIT;
    } else if (int err = decode_to_sink(r, within_allowance, &sink)) {
      // Only the sink stops a verification.
      status = err == ZQ_ERR_STOPPED ? ZQ_ERR_SALVAGE_LIMIT : err;
    } else if (int cut = check_data_area(r)) {
      // Before the CRC and size, as zq_reader_read: a cut area is a cut
      // file whatever the bytes before the cut say.
      status = cut;
      *stream_held = r.directory.entry.crc == r.output.crc && !r.output.overran &&
                     uint64_t{r.directory.entry.original_size} == r.output.delivered_count;
    } else if (r.directory.entry.crc != r.output.crc) {
      status = ZQ_ERR_CRC;
    } else if (r.output.overran || uint64_t{r.directory.entry.original_size} != r.output.delivered_count) {
      status = ZQ_ERR_SIZE;
    } else {
      *stream_held = true;
    }
    *decoded = r.output.delivered_count;
    *consumed = consumed_count(r.source);
    if (!*stream_held) r.salvage.failed_reads += *consumed;
  }
  drop_selection(r);
  return status;
}

// Whether the walk can take what stands at offset: an archive header, or an
// entry header as the walk (walking) or the scan wants it.
int takes_at(Reader& r, uint64_t offset, bool walking, bool* takes) {
  *takes = false;
  uint8_t bytes[kEntryHeaderSize];
  uint32_t got = 0;
  if (int err = read_at(r, offset, bytes, kEntryHeaderSize, &got)) return err;
  if (got >= static_cast<uint32_t>(kArchiveHeaderSize) && is_archive_header(bytes)) {
    *takes = true;
    return 0;
  }
  if (got < static_cast<uint32_t>(kEntryHeaderSize)) return 0;
  if (walking) {
    *takes = walkable(bytes, r.salvage.archive);
    return 0;
  }
  return plausible_entry(r, offset, bytes, bytes, offset, 0, takes);
}

int give_entry(Reader& r, zq_entry* entry, zq_salvage_item* item) {
  SalvageState& s = r.salvage;
  const uint64_t at = s.pending_at;
  const bool by_walk = s.pending_by_walk;
  if (!s.have_archive) {
    s.have_archive = true;
    s.archive = kAssumedArchive;
    s.archive_offset = kAssumedArchiveOffset;
    s.assumed = true;
    s.archive_index = s.archives_begun++;
    s.count_left = 0;
  }
  // The directory's pieces read the entry in the salvage walk's archive.
  r.directory.archive_in_use = ArchiveInUse::salvage;
  uint64_t header_at = 0;
  if (int err = reader_seek(r, at)) return err;
  if (int err = read_entry_header(r, &header_at)) return err;
  // Taken before decoding: a record layer rewrites the line length.
  copy_entry_record(r.directory.entry, s.archive_index, s.archive_offset, at, entry);
  const uint64_t next = r.directory.next_header;
  const uint64_t data_at = at + kEntryHeaderSize + r.directory.entry.extra_length;
  uint64_t decoded = 0;
  uint64_t consumed = 0;
  bool stream_held = false;
  const int status = verify_entry(r, at, &decoded, &consumed, &stream_held);

  if (by_walk && s.count_left > 0) --s.count_left;
  const bool walking = by_walk && s.count_left > 0;
  const bool truncated = next > s.file_size;
  bool go_on = next == s.file_size;
  if (!go_on && !truncated) {
    if (int err = takes_at(r, next, walking, &go_on)) return err;
  }
  if (go_on) {
    s.position = next;
    s.mode = walking ? SalvageMode::walk : SalvageMode::scan;
  } else {
    // An entry whose stream verified was taken whole, its data area cut
    // or not: what follows its stream is looked for from there (its
    // stored_size may be too large). One that did not may have sizes that
    // are wrong: from the byte after its first.
    s.position = stream_held ? data_at + consumed : at + 1;
    s.mode = SalvageMode::scan;
  }
  const uint64_t end = truncated ? s.file_size : next;
  if (s.covered_to < end) s.covered_to = end;

  item->kind = ZQ_SALVAGE_ENTRY;
  item->found_by = by_walk ? ZQ_FOUND_WALK : ZQ_FOUND_SCAN;
  item->status = status;
  item->flags = truncated ? ZQ_SALVAGE_TRUNCATED : 0u;
  item->offset = at;
  item->size = end - at;
  item->decoded = decoded;
  copy_archive_record(s.archive, s.archive_offset, s.archive_index, &item->archive);
  return 0;
}

int salvage_fails(Reader& r, int code) {
  r.salvage.mode = SalvageMode::ended;
  return code;
}

}  // namespace

void salvage_reset(Reader& r) {
  // The archive the last salvaged entry was read with stays the one read
  // with, as the directory's own, when the walk that held it is forgotten.
  if (r.directory.archive_in_use == ArchiveInUse::salvage) {
    r.directory.header = r.salvage.archive;
    r.directory.archive_offset = r.salvage.archive_offset;
    r.directory.archive_in_use = ArchiveInUse::directory;
  }
  std::memset(&r.salvage, 0, sizeof r.salvage);
}

int salvage_next(Reader& r, zq_entry* entry, zq_salvage_item* item, bool* given) {
  *given = false;
  if (!reader_is_open(r)) return EBADF;
  if (entry == nullptr || item == nullptr) return EINVAL;
  SalvageState& s = r.salvage;
  if (s.mode == SalvageMode::ended) return 0;
  if (s.mode == SalvageMode::unstarted) {
    salvage_reset(r);
    if (int err = find_file_size(r, &s.file_size)) return salvage_fails(r, err);
    s.mode = SalvageMode::scan;
  }
  if (s.pending == SalvageFind::none) {
    if (int err = locate(r)) return salvage_fails(r, err);
  }
  std::memset(item, 0, sizeof *item);
  const uint64_t at = s.pending == SalvageFind::end ? s.file_size : s.pending_at;
  if (s.covered_to < at) {
    item->kind = ZQ_SALVAGE_SKIPPED;
    item->offset = s.covered_to;
    item->size = at - s.covered_to;
    s.covered_to = at;
    *given = true;
    return 0;
  }
  const SalvageFind find = s.pending;
  s.pending = SalvageFind::none;
  int err = 0;
  switch (find) {
    case SalvageFind::archive:
      err = give_archive(r, item);
      break;
    case SalvageFind::entry:
      err = give_entry(r, entry, item);
      break;
    default:
      s.mode = SalvageMode::ended;
      return 0;
  }
  if (err != 0) return salvage_fails(r, err);
  *given = true;
  return 0;
}

}  // namespace zq
