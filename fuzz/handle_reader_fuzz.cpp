// Arbitrary bytes as an archive held in memory, through the handle API's
// reader: zq_reader_open_memory on the fuzzer's own buffer (so ASan sees any
// read beyond its length), a reader in aligned storage of the target's own,
// zq_reader_next over every entry of every archive (bounded), each entry
// read as soon as the walk gives it (zq_reader_read must not move the walk)
// with option bits the input chooses, zq_reader_find of a name seen, and a
// read after it. Every entry is pulled too (zq_reader_open_entry,
// zq_reader_read_some) in pieces of a size the input chooses, and gives the
// sink's code and bytes.
//
// The sink checks what it is handed: never more than the entry's
// original_size plus the bytes its conversions can insert, never a call
// after it asked to stop, a progress figure from 0 to 1 that never goes
// back. On some inputs it stops every entry at its first or a later block:
// the read must then give ZQ_ERR_STOPPED, the bytes it had must be the
// start of the entry, and the entry must read in full afterwards.
//
// Copies: every entry seen is copied, checked, into a writer in memory,
// then all of them again in one unchecked run (zq_writer_copy_entries).
// The archive written holds the checked copies that succeeded, each of
// which reads back without a fault, and the run whole or not at all.
//
// Differential: the same bytes, as a file of the in-memory layer
// (memory_files.h), are walked and decoded through the exports (GET_FN_ZQD,
// HDR_ZQD, DO_ZQD, FLS_ZQD, NEXT_HDR_ZQD). Both walks meet the same entry
// headers in the same order, and each entry gives the same code and the
// same bytes either way. So does a walk of the same bytes as a stream that
// cannot seek (zq_io without seek), each entry read as the walk gives it.
//
// Cost: an entry that could decode more than the input's budget
// (decode_budget.h) is read, by sink and by pull alike, only up to the
// budget: its outcome is its first budget bytes, and the paths must agree
// on those. A record entry over the budget, whose length bytes never reach
// the sink to be stopped, is not read at all. Through the exports, whose
// DO_ZQD cannot be stopped, no entry over the budget is decoded, and none
// is copied checked, which decodes it whole.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "decode_budget.h"
#include "legacy/instances.h"
#include "memory_files.h"
#include "zq.h"
#include "zq.hpp"
#include "zqwin32.h"

namespace {

constexpr size_t kMaxEntries = 32;
constexpr int kMaxArchives = 8;
constexpr size_t kMaxBlock = 65536;
constexpr size_t kPullBuffer = 1 << 17;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// What an entry decoded to: the code (0 or positive), how many bytes and a
// hash of them. An entry over the budget has the code kCapped once its read
// reached the budget, with the count and hash of that many bytes, or
// kSkipped when it was not read.
constexpr int kCapped = 1 << 20;
constexpr int kSkipped = kCapped + 1;

struct Outcome {
  uint64_t archive_offset;
  uint64_t header_offset;
  int code;
  uint64_t count;
  uint64_t hash;
};

constexpr uint64_t kHashStart = 14695981039346656037ull;  // FNV-1a, 64 bits
inline uint64_t hash_byte(uint64_t h, uint8_t byte) { return (h ^ byte) * 1099511628211ull; }

uint64_t input_hash(const uint8_t* data, size_t size) {
  uint64_t h = kHashStart;
  for (size_t i = 0; i < size; ++i) h = hash_byte(h, data[i]);
  return h;
}

// Option bits for entry k: the three that mean anything and some that must
// change nothing, varied per entry so that one input tries several sets.
int options_for(uint64_t h, int k) {
  return static_cast<int>((h >> 8) ^ (static_cast<uint64_t>(k) * 0x9E3779B1u)) & 0xFFFF;
}

// ----------------------------------------------------------- the exports

uint64_t g_legacy_count;
uint64_t g_legacy_hash;

int ZQ_CALL legacy_take(int byte) {
  ++g_legacy_count;
  g_legacy_hash = hash_byte(g_legacy_hash, static_cast<uint8_t>(byte));
  return 0;
}

bool failed(const EntryInfo* e) { return e == &zq::g_legacy.reader.directory.failure_record; }

// Walks the file as a host of the exports does and decodes every entry.
// Returns true when the walk reached the end of the file (no limit, no
// error), so that nothing further stands in it for the handle walk either.
bool legacy_walk(uint64_t h, uint64_t budget, std::vector<Outcome>& out) {
  const zq::Reader& r = zq::g_legacy.reader;
  for (int archive = 0; archive < kMaxArchives; ++archive) {
    const int count = r.directory.header.entry_count;
    for (int k = 0; k < count; ++k) {
      if (out.size() == kMaxEntries) return false;
      // After INIT_ZQD, NEXT_HDR_ZQD and FLS_ZQD this is the next header.
      Outcome o{r.directory.archive_offset, r.directory.next_header, 0, 0, kHashStart};
      const EntryInfo* e = GET_FN_ZQD();
      if (failed(e)) return false;
      char name[sizeof e->name];
      std::memcpy(name, e->name, sizeof name);
      g_legacy_count = 0;
      g_legacy_hash = kHashStart;
      if (HDR_ZQD(name, options_for(h, static_cast<int>(out.size()))) != 0) {
        o.code = WZQERR();
        FLS_ZQD();  // on to the next header
      } else if (zqfuzz::decode_work(r.directory.entry.method, r.directory.entry.stored_size,
                                     r.directory.entry.original_size,
                                     r.directory.header.variant == 19 && r.directory.entry.extra_length >= 6) > budget) {
        o.code = kSkipped;
        FLS_ZQD();
      } else {
        const int decoded = DO_ZQD(legacy_take);
        const int decode_code = WZQERR();
        const int verified = FLS_ZQD();
        o.code = decoded != 0 ? decode_code : verified != 0 ? WZQERR() : 0;
      }
      o.count = g_legacy_count;
      o.hash = g_legacy_hash;
      out.push_back(o);
    }
    if (NEXT_HDR_ZQD() != 0) return WZQERR() == ZQ_ERR_NO_MORE;
  }
  return false;
}

// ----------------------------------------------------------- the handle API

struct Sink {
  zq_reader* reader;
  uint64_t bound;         // the most bytes the entry may be handed
  int stop_at = -1;       // the call that returns nonzero, -1 for none
  uint64_t cap = UINT64_MAX;  // bytes after which the read stops (those beyond are not counted)
  bool capped = false;
  uint64_t prefix = 0;    // bytes of a stopped read to compare with
  int calls = 0;
  bool stopped = false;
  double progress = 0.0;
  uint64_t count = 0;
  uint64_t hash = kHashStart;
  uint64_t prefix_hash = kHashStart;
};

int take(void* context, const void* bytes, size_t count) {
  Sink& s = *static_cast<Sink*>(context);
  check(!s.stopped);
  check(count >= 1 && count <= kMaxBlock);
  check(s.count + count <= s.bound);
  const double progress = zq_reader_progress(s.reader);
  check(progress >= s.progress && progress <= 1.0);
  s.progress = progress;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count && s.count < s.cap; ++i) {
    s.hash = hash_byte(s.hash, p[i]);
    if (++s.count == s.prefix) s.prefix_hash = s.hash;
  }
  s.capped = s.count == s.cap;
  if (s.calls++ == s.stop_at || s.capped) {
    s.stopped = true;
    return 1;
  }
  return 0;
}

// The most bytes an entry may hand out: original_size decoded bytes (of a
// record entry, data bytes), a CR before each with ZQ_OPT_LF_TO_CRLF, a CR
// LF after each with ZQ_OPT_FIXED_LINES; and for a record entry in fixed
// lines a CR LF per empty record, which takes 2 length bytes or more of
// what its data area can decode to, so at most that many bytes.
uint64_t delivery_bound(const zq_entry& e, bool record, int options) {
  uint64_t per_byte = 1;
  if (options & ZQ_OPT_LF_TO_CRLF) per_byte += 1;
  if (options & ZQ_OPT_FIXED_LINES) per_byte += 2;
  uint64_t bound = e.original_size * per_byte;
  if (record && (options & ZQ_OPT_FIXED_LINES)) {
    const uint64_t stored = e.stored_size;
    const uint64_t decodable = e.method == 0    ? stored
                               : e.method == 16 ? (stored * 8 / 12 + 1) * 4096
                                                : (stored * 8 / 9 + 1) * 32768;
    bound += decodable;
  }
  return bound;
}

struct Seen {
  zq_entry entry;
  bool record;
  uint64_t cap;  // the budget for an entry over it, else UINT64_MAX
  bool skip;     // a record entry over the budget: not read
};

Seen seen_entry(const zq_entry& e, bool record, uint64_t budget) {
  const bool over = zqfuzz::decode_work(e.method, e.stored_size, e.original_size, record) > budget;
  return Seen{e, record, over ? budget : UINT64_MAX, over && record};
}

// Names compare up to their NUL: the bytes after it mean nothing.
bool same(const zq_entry& a, const zq_entry& b) {
  return std::strcmp(a.name, b.name) == 0 && a.method == b.method &&
         a.line_length == b.line_length && a.crc == b.crc && a.extra_length == b.extra_length &&
         a.original_size == b.original_size && a.stored_size == b.stored_size &&
         a.archive_index == b.archive_index && a.archive_offset == b.archive_offset &&
         a.header_offset == b.header_offset;
}

// Reads entry e in full (after a stopped read when stop_at >= 0) and gives
// what it decoded to.
Outcome read_entry(zq_reader* reader, const Seen& seen, int options, int stop_at) {
  const zq_entry& e = seen.entry;
  if (seen.skip) return Outcome{e.archive_offset, e.header_offset, kSkipped, 0, kHashStart};
  const uint64_t bound = delivery_bound(e, seen.record, options);
  uint64_t prefix = 0;
  uint64_t prefix_hash = kHashStart;
  if (stop_at >= 0) {
    Sink s{reader, bound, stop_at};
    s.cap = seen.cap;
    const int result = zq_reader_read(reader, &e, options, take, &s);
    // A stop is reported as one, whatever else the entry held; without one
    // the read ends as a full read does.
    check(s.stopped == (result == -ZQ_ERR_STOPPED));
    check(!s.stopped || zq_reader_error(reader) == ZQ_ERR_STOPPED);
    prefix = s.count;
    prefix_hash = s.hash;
  }
  Sink s{reader, bound};
  s.prefix = prefix;
  s.cap = seen.cap;
  const int result = zq_reader_read(reader, &e, options, take, &s);
  if (s.capped) {
    check(result == -ZQ_ERR_STOPPED);
  } else {
    check(result <= 0 && result != -ZQ_ERR_STOPPED && result != -EINVAL);
  }
  const double progress = zq_reader_progress(reader);
  check(progress >= s.progress && progress <= 1.0);
  // A stored entry read to its end has taken every stored byte, and an entry
  // without stored bytes counts as all taken.
  if (e.method == 0 && result == 0) check(progress == 1.0);
  // The stopped read had the start of what the full read has.
  check(s.count >= prefix && (prefix == 0 || s.prefix_hash == prefix_hash));
  return Outcome{e.archive_offset, e.header_offset, s.capped ? kCapped : -result, s.count, s.hash};
}

// The input as a stream that cannot seek, handed out in reads of a size
// the input chooses.
struct Stream {
  const uint8_t* data;
  size_t size;
  size_t position;
  size_t max_read;
};

int64_t stream_read(void* context, void* buffer, size_t size) {
  Stream& s = *static_cast<Stream*>(context);
  size_t count = s.size - s.position;
  if (count > size) count = size;
  if (count > s.max_read) count = s.max_read;
  std::memcpy(buffer, s.data + s.position, count);
  s.position += count;
  return static_cast<int64_t>(count);
}

// Reads entry e by pulling (zq_reader_open_entry, zq_reader_read_some) in
// pieces of up to chunk bytes: each call gives 1 to chunk bytes, fewer only
// at the end, never more than the bound in all, and the end repeats. An
// entry over the budget is pulled until it gave its cap.
Outcome pull_entry(zq_reader* reader, const Seen& seen, int options, size_t chunk) {
  const zq_entry& e = seen.entry;
  Outcome o{e.archive_offset, e.header_offset, kSkipped, 0, kHashStart};
  if (seen.skip) return o;
  const uint64_t bound = delivery_bound(e, seen.record, options);
  static uint8_t buffer[kPullBuffer];
  int result = zq_reader_open_entry(reader, &e, options);
  bool short_call = false;
  double progress = 0.0;
  while (result == 0) {
    const ptrdiff_t got = zq_reader_read_some(reader, buffer, chunk);
    if (got <= 0) {
      result = static_cast<int>(got);
      check(zq_reader_read_some(reader, buffer, chunk) == got);
      break;
    }
    check(!short_call && static_cast<size_t>(got) <= chunk);
    short_call = static_cast<size_t>(got) < chunk;
    check(o.count + static_cast<uint64_t>(got) <= bound);
    for (ptrdiff_t i = 0; i < got && o.count < seen.cap; ++i, ++o.count) o.hash = hash_byte(o.hash, buffer[i]);
    const double now = zq_reader_progress(reader);
    check(now >= progress && now <= 1.0);
    progress = now;
    if (o.count == seen.cap) {
      o.code = kCapped;
      return o;
    }
  }
  check(result <= 0 && result != -ZQ_ERR_STOPPED);
  o.code = -result;
  return o;
}

// The pull chunk for entry k: every size from 1 to 70 and some large ones.
size_t chunk_for(uint64_t h, int k) {
  constexpr size_t kLarge[] = {255, 4093, 65536, 100003, kPullBuffer};
  const uint64_t pick = ((h >> 16) + static_cast<uint64_t>(k) * 7) % 75;
  return pick < 70 ? static_cast<size_t>(pick + 1) : kLarge[pick - 70];
}

// The walked reader's storage is raw on purpose, the one instance here not
// owned by a zq::reader: it tries storage that is too small or misaligned,
// and every run makes the instance anew over what the last run left in it.
zq_reader* make_reader() {
  static const size_t size = zq_reader_sizeof();
  static void* const memory = ::operator new(size + ZQ_INSTANCE_ALIGN, std::align_val_t{ZQ_INSTANCE_ALIGN});
  static const bool refused = [] {
    // Storage that is too small or misaligned is refused.
    check(zq_reader_init(memory, size - 1) == nullptr);
    check(zq_reader_init(static_cast<char*>(memory) + 8, size) == nullptr);
    return true;
  }();
  (void)refused;
  // Made anew on the storage of the last run: it needs no clearing.
  zq_reader* reader = zq_reader_init(memory, size);
  check(reader != nullptr);
  return reader;
}

// ----------------------------------------------------------- the copies

struct GrowingBytes {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

int64_t grow_write(void* context, const void* buffer, size_t size) {
  auto* g = static_cast<GrowingBytes*>(context);
  if (g->bytes.size() < g->position + size) g->bytes.resize(g->position + size);
  if (size > 0) std::memcpy(g->bytes.data() + g->position, buffer, size);
  g->position += size;
  return static_cast<int64_t>(size);
}

int64_t grow_seek(void* context, int64_t offset, int whence) {
  auto* g = static_cast<GrowingBytes*>(context);
  const int64_t to = (whence == ZQ_SEEK_CUR ? static_cast<int64_t>(g->position) : 0) + offset;
  if (to < 0) return -EINVAL;
  g->position = static_cast<uint64_t>(to);
  return to;
}

int grow_commit(void* context, uint64_t size) {
  auto* g = static_cast<GrowingBytes*>(context);
  if (size < g->bytes.size()) g->bytes.resize(size);
  return 0;
}

int discard(void*, const void*, size_t) { return 0; }

// Copies the entries seen as described above and checks what came of it.
void copy_seen(zq_reader* reader, const std::vector<Seen>& seen) {
  GrowingBytes out;
  const zq_io io{&out, nullptr, grow_write, grow_seek, grow_commit, nullptr};
  // The writer and the reader of the copies serve every run, each one
  // finished or closed by it.
  static const zq::writer writer_owner;
  zq_writer* writer = writer_owner.get();
  check(writer != nullptr);
  check(zq_writer_open_io(writer, &io) == 0);
  size_t copied = 0;
  // A checked copy decodes the entry whole: only those within the budget.
  for (const Seen& s : seen) {
    if (s.cap == UINT64_MAX && zq_writer_copy_entry(writer, reader, &s.entry, 0) == 0) ++copied;
  }
  std::vector<zq_entry> entries;
  for (const Seen& s : seen) entries.push_back(s.entry);
  size_t failed = SIZE_MAX;
  const int run = zq_writer_copy_entries(writer, reader, entries.data(), entries.size(), ZQ_COPY_NO_VERIFY, &failed);
  check(run <= 0 && (run == 0 || failed <= entries.size()));
  check(zq_writer_finish(writer) == 0);

  // A reader of its own: the one copied from is still open.
  static const zq::reader back_owner;
  zq_reader* back = back_owner.get();
  check(back != nullptr);
  check(zq_reader_open_memory(back, out.bytes.data(), out.bytes.size()) == 0);
  const size_t expected = copied + (run == 0 ? entries.size() : 0);
  size_t count = 0;
  zq_entry e;
  int more;
  while ((more = zq_reader_next(back, &e)) == 1) {
    check(count < expected);
    if (count < copied) check(zq_reader_read(back, &e, 0, discard, nullptr) == 0);
    ++count;
  }
  check(more == 0 && count == expected);
  zq_reader_close(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zqfuzz::MemoryFiles files;
  static const char* const path = "input.zq";
  files.put(path, data, size);
  const uint64_t h = input_hash(data, size);
  // On a quarter of the inputs no read stops; on the rest each entry is
  // first stopped at its first, second or third block.
  const int stop_at = static_cast<int>((h >> 32) % 4) - 1;

  std::vector<Outcome> legacy;
  const int legacy_open = INIT_ZQD(path);
  const int legacy_code = WZQERR();
  const uint64_t budget = zqfuzz::decode_budget(size);
  const bool legacy_complete = legacy_open == 0 && legacy_walk(h, budget, legacy);
  END_ZQD();
  check(files.open_handles() == 0);

  zq_reader* reader = make_reader();
  const int opened = zq_reader_open_memory(reader, data, size);
  // The two find the same first archive, or fail alike (a file without a
  // whole archive header is no archive to the handle API).
  check((opened == 0) == (legacy_open == 0));
  if (opened != 0) {
    check(opened == -(legacy_code == ZQ_ERR_TRUNCATED ? ZQ_ERR_NO_ARCHIVE : legacy_code));
    return 0;
  }

  std::vector<Seen> seen;
  std::vector<Outcome> handle;
  int walked = 0;
  zq_entry e;
  while (seen.size() < kMaxEntries && (walked = zq_reader_next(reader, &e)) == 1) {
    zq_archive a;
    check(zq_reader_archive(reader, &a) == 0 && a.offset == e.archive_offset && a.index == e.archive_index);
    seen.push_back(seen_entry(e, a.variant == 19 && e.extra_length >= 6, budget));
    const int k = static_cast<int>(handle.size());
    handle.push_back(read_entry(reader, seen.back(), options_for(h, k), stop_at));
    // Pulled, the entry gives the sink's bytes and code.
    const Outcome pulled = pull_entry(reader, seen.back(), options_for(h, k), chunk_for(h, k));
    check(pulled.code == handle.back().code && pulled.count == handle.back().count &&
          pulled.hash == handle.back().hash);
  }
  const bool handle_complete = walked == 0;

  // Differential: the same walk over the input as a stream that cannot seek,
  // each entry read once as the walk gives it, meets the same entries with
  // the same outcomes and ends the same way.
  {
    static const size_t kReads[] = {1, 7, 512, 4095, 65536, SIZE_MAX};
    Stream stream{data, size, 0, kReads[(h >> 48) % 6]};
    const zq_io io{&stream, stream_read, nullptr, nullptr, nullptr, nullptr};
    static const zq::reader forward_owner;
    zq_reader* const forward = forward_owner.get();
    check(forward != nullptr);
    check(zq_reader_open_io(forward, &io) == 0);
    size_t k = 0;
    int forward_walked = 0;
    zq_entry f;
    while (k < kMaxEntries && (forward_walked = zq_reader_next(forward, &f)) == 1) {
      check(k < seen.size() && same(f, seen[k].entry));
      const Outcome o = read_entry(forward, seen[k], options_for(h, static_cast<int>(k)), -1);
      check(o.code == handle[k].code && o.count == handle[k].count && o.hash == handle[k].hash);
      ++k;
    }
    check(k == seen.size() && forward_walked == walked);
    check(zq_reader_close(forward) == 0);
  }

  // Both walks give the same headers, the shorter one the start of the
  // longer, and every entry both decoded in full the same code and bytes.
  const size_t both = handle.size() < legacy.size() ? handle.size() : legacy.size();
  for (size_t k = 0; k < both; ++k) {
    const Outcome& x = handle[k];
    const Outcome& y = legacy[k];
    check(x.archive_offset == y.archive_offset && x.header_offset == y.header_offset);
    if (x.code >= kCapped || y.code >= kCapped) continue;
    check(x.code == y.code && x.count == y.count && x.hash == y.hash);
  }
  if (handle_complete && legacy_complete) check(handle.size() == legacy.size());

  if (!seen.empty()) {
    // The first entry of a name seen, found from wherever the walk stands;
    // the walk goes on after it.
    const size_t pick = (h >> 40) % seen.size();
    size_t first = 0;
    while (std::strcmp(seen[first].entry.name, seen[pick].entry.name) != 0) ++first;
    zq_entry found;
    check(zq_reader_find(reader, seen[pick].entry.name, &found) == 1 && same(found, seen[first].entry));
    const int after = zq_reader_next(reader, &e);
    if (first + 1 < seen.size()) {
      check(after == 1 && same(e, seen[first + 1].entry));
    } else if (handle_complete) {
      check(after == 0);
    }
    // An entry read again, out of order, decodes as it did.
    const Outcome again = read_entry(reader, seen[first], options_for(h, static_cast<int>(first)), -1);
    check(again.code == handle[first].code && again.count == handle[first].count &&
          again.hash == handle[first].hash);
  }

  copy_seen(reader, seen);
  check(zq_reader_close(reader) == 0);
  check(zq_reader_next(reader, &e) == -EBADF);
  return 0;
}
