#include "reader/stored_entry.h"

#include <cerrno>
#include <cstring>

#include "format/ebcdic.h"
#include "format/headers.h"
#include "reader/decoding.h"
#include "reader/directory.h"
#include "reader/walk.h"

namespace zq {

namespace {

constexpr int kDescriptorSize = 6;
constexpr uint8_t kEbcdicQuestionMark = 0x6F;

// The reader's I/O while a verified entry is decoded: every byte the byte
// source reads of the data area goes on to the sink as well, so the bytes
// copied are those that were checked, even from a file that changes under
// the reader.
struct Tee {
  zq_io inner;
  const StoredEntrySink* sink;
  uint32_t room;       // data bytes not yet handed out
  int sink_error;      // the sink's code, once it failed
};

int64_t tee_read(void* context, void* buffer, size_t size) {
  auto* t = static_cast<Tee*>(context);
  const int64_t n = t->inner.read(t->inner.context, buffer, size);
  // Errors and broken counts go back untouched: the byte source refuses them.
  if (n <= 0 || static_cast<uint64_t>(n) > size) return n;
  if (static_cast<uint64_t>(n) > t->room) return -EIO;
  if (int err = t->sink->bytes(t->sink->context, static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(n))) {
    t->sink_error = err;
    return -err;
  }
  t->room -= static_cast<uint32_t>(n);
  return n;
}

// Decoding reads forward only; only the question of the position passes.
int64_t tee_seek(void* context, int64_t offset, int whence) {
  auto* t = static_cast<Tee*>(context);
  if (offset != 0 || whence != ZQ_SEEK_CUR) return -EIO;
  return t->inner.seek(t->inner.context, offset, whence);
}

int discard(void*, const void*, size_t) { return 0; }

// Reads count bytes at the file's position and hands them to the sink in
// pieces of the scratch block.
int pass_on(Reader& r, uint32_t count, const StoredEntrySink& sink) {
  while (count > 0) {
    const uint32_t want = count < static_cast<uint32_t>(kOutBlockSize) ? count : kOutBlockSize;
    uint32_t got = 0;
    if (int err = io_read(r.source.io, scratch_block(r), want, &got)) return err;
    if (got != want) return ZQ_ERR_TRUNCATED;
    if (int err = sink.bytes(sink.context, scratch_block(r), got)) return err;
    count -= got;
  }
  return 0;
}

// The name as the entry header read last stores it, in ASCII, case kept.
int stored_name(const Reader& r, char* out) {
  const uint8_t* const bytes = r.directory.entry_bytes;
  const int length = bytes[0] < kNameBytes ? bytes[0] : kNameBytes;
  const bool ebcdic = read_archive(r).ebcdic_names != 0;
  if (ebcdic) {
    for (int i = 0; i < length; ++i) {
      const uint8_t b = bytes[1 + i];
      if (kEbcdicToAscii[b] == '?' && b != kEbcdicQuestionMark) return ZQ_ERR_COPY_NAME;
    }
  }
  present_name(bytes + 1, length, ebcdic, true, out);
  // A name cut short by a NUL is presented as what stands before it; an
  // empty one names nothing the writer can store.
  if (out[0] == '\0') return EINVAL;
  return 0;
}

int check_whole(const Reader& r) {
  if (r.directory.entry.crc != r.output.crc) return ZQ_ERR_CRC;
  if (r.output.overran || uint64_t{r.directory.entry.original_size} != r.output.delivered_count) return ZQ_ERR_SIZE;
  return 0;
}

int hand_out(Reader& r, const zq_entry& entry, bool verify, const StoredEntrySink& sink) {
  // Unchecked, an entry that fits the output block is read in one piece,
  // header and all.
  const uint64_t whole = uint64_t{kEntryHeaderSize} + entry.extra_length + entry.stored_size;
  const uint32_t ahead = !verify && whole <= static_cast<uint64_t>(kOutBlockSize) ? static_cast<uint32_t>(whole) : 0;
  uint32_t got = 0;
  if (int err = walk_select_ahead(r, entry, 0, scratch_block(r), ahead, &got)) return err;
  const EntryInfo source = r.directory.entry;
  const uint64_t header_at = entry.header_offset;
  if (read_archive(r).variant == kVariantRecords && source.extra_length >= kDescriptorSize) return ZQ_ERR_COPY_RECORDS;
  if (source.method != kMethodStored && source.method != kMethod16 && source.method != kMethod18) {
    return ZQ_ERR_BAD_METHOD;
  }
  if (!verify && read_archive(r).no_verify != 0) return ZQ_ERR_COPY_UNCHECKED;

  EntryInfo header = source;
  if (sink.renames) {
    header.name[0] = '\0';
  } else if (int err = stored_name(r, header.name)) {
    return err;
  }
  const bool keep_extra = read_archive(r).writer_level >= kWriterLevel;
  header.extra_length = keep_extra ? source.extra_length : 0;
  if (int err = sink.begin(sink.context, header)) return err;
  if (ahead != 0) {
    if (got < ahead) return ZQ_ERR_TRUNCATED;
    const uint32_t skipped = source.extra_length - header.extra_length;
    const uint32_t count = ahead - kEntryHeaderSize - skipped;
    if (count == 0) return 0;
    return sink.bytes(sink.context, scratch_block(r) + kEntryHeaderSize + skipped, count);
  }
  if (header.extra_length > 0) {
    if (int err = reader_seek(r, header_at + kEntryHeaderSize)) return err;
    if (int err = pass_on(r, header.extra_length, sink)) return err;
  }
  if (int err = reader_seek(r, header_at + kEntryHeaderSize + source.extra_length)) return err;
  if (!verify) return pass_on(r, source.stored_size, sink);

  prepare_decoding(r);
  Tee tee{r.source.io, &sink, source.stored_size, 0};
  const zq_io inner = r.source.io;
  r.source.io = zq_io{&tee, tee_read, inner.write, tee_seek, inner.commit, inner.close};
  const int err = decode_to_sink(r, discard, nullptr);
  r.source.io = inner;
  if (tee.sink_error != 0) return tee.sink_error;
  if (err != 0) return err;
  if (int check = check_whole(r)) return check;
  // The padding after the end of a code stream is never taken by the
  // decoder; it belongs to the stored bytes all the same.
  return pass_on(r, r.source.stored_remaining, sink);
}

}  // namespace

int hand_out_stored_entry(Reader& r, const zq_entry& entry, bool verify, const StoredEntrySink& sink) {
  if (!reader_is_open(r)) return EBADF;
  const int err = hand_out(r, entry, verify, sink);
  drop_selection(r);
  return err;
}

}  // namespace zq
