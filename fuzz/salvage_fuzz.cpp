// Arbitrary bytes through the salvage walk (zq_reader_salvage_next), in a
// reader in salvage mode on the fuzzer's own buffer (ASan sees any read
// beyond it).
//
// The walk must end, after at most one item per byte of the input plus the
// end. Its items come in file order: each archive and entry further in than
// the one before, each run passed over starting where everything before it
// ends, and all of them together reaching the end of the input. Every entry
// it gives reads through zq_reader_read exactly as the walk says it
// verified (but for the CRC and size checks that an archive's no_verify
// turns off for zq_reader_read only, and an entry given unverified once the
// walk's limit is spent): the same code, the same count of bytes, never
// more than its original_size; its record stands whole at its
// header_offset, inside the input.
//
// The walk's own verifications are its work, bounded as zq.h says; the
// read after it is this target's. An entry that could decode more than the
// input's budget (decode_budget.h) is read up to the budget and stopped
// there, and must give the bytes the walk decoded as far as it goes; a
// record entry over the budget, whose length bytes never reach the sink to
// be stopped, is not read again.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "decode_budget.h"
#include "zq.h"
#include "zq.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Count {
  uint64_t bytes = 0;
  uint64_t bound = 0;
  uint64_t cap = UINT64_MAX;  // stops the read once it has this many bytes
  bool capped = false;
};

int take(void* context, const void*, size_t count) {
  Count& c = *static_cast<Count*>(context);
  check(!c.capped);
  c.bytes += count;
  check(c.bytes <= c.bound);
  c.capped = c.bytes >= c.cap;
  return c.capped ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One reader for every input, opened and closed by each run as a host
  // keeps one (a new instance a run would cost a fresh half megabyte).
  static const zq::reader owner;
  zq_reader* reader = owner.get();
  check(reader != nullptr);
  check(zq_reader_salvage_mode(reader, 1) == 0);
  check(zq_reader_open_memory(reader, data, size) == 0);
  const uint64_t budget = zqfuzz::decode_budget(size);
  uint64_t covered = 0;      // everything before it belongs to an item given
  uint64_t last_found = 0;   // offset of the last archive or entry given
  bool found_any = false;
  uint64_t items = 0;
  zq_entry entry;
  zq_salvage_item item;
  int got = 0;
  while ((got = zq_reader_salvage_next(reader, &entry, &item)) == 1) {
    check(++items <= uint64_t{size} + 1);
    check(item.size > 0 && item.offset + item.size <= size);
    if (item.kind == ZQ_SALVAGE_SKIPPED) {
      check(item.offset == covered);
    } else {
      check(item.kind == ZQ_SALVAGE_ARCHIVE || item.kind == ZQ_SALVAGE_ENTRY);
      check(item.offset <= covered);
      check(!found_any || item.offset > last_found);
      found_any = true;
      last_found = item.offset;
    }
    if (item.offset + item.size > covered) covered = item.offset + item.size;
    if (item.kind == ZQ_SALVAGE_ARCHIVE) {
      check(item.size == 15 && std::memcmp(data + item.offset, "\x06MIRAB\x1A\x04", 8) == 0);
      continue;
    }
    if (item.kind != ZQ_SALVAGE_ENTRY) continue;
    check(entry.header_offset == item.offset && item.offset + 48 <= size);
    check(item.found_by == ZQ_FOUND_WALK || item.found_by == ZQ_FOUND_SCAN);
    check(item.decoded <= entry.original_size);
    const bool truncated = item.offset + 48 + entry.extra_length + uint64_t{entry.stored_size} > size;
    check(((item.flags & ZQ_SALVAGE_TRUNCATED) != 0) == truncated);
    const bool record = item.archive.variant == 19 && entry.extra_length >= 6;
    const bool over = zqfuzz::decode_work(entry.method, entry.stored_size, entry.original_size, record) > budget;
    if (over && record) continue;
    Count c;
    c.bound = entry.original_size;
    if (over) c.cap = budget;
    const int read = zq_reader_read(reader, &entry, 0, take, &c);
    // Stopped at the budget: the bytes so far are bytes the walk decoded too
    // (of an entry it gave unverified, it decoded fewer than a read does).
    if (c.capped) {
      check(read == -ZQ_ERR_STOPPED && (item.status == ZQ_ERR_SALVAGE_LIMIT || c.bytes <= item.decoded));
      continue;
    }
    // The walk checks the CRC and size even where the archive says
    // no_verify; zq_reader_read does as the archive says.
    const bool unchecked = item.archive.no_verify != 0 && read == 0 &&
                           (item.status == ZQ_ERR_CRC || item.status == ZQ_ERR_SIZE);
    // An entry the walk gave unverified, its limit spent, reads whole.
    const bool unverified = item.status == ZQ_ERR_SALVAGE_LIMIT;
    check(unverified || ((read == -item.status || unchecked) && c.bytes == item.decoded));
  }
  check(got == 0);
  check(covered == size);
  check(zq_reader_salvage_next(reader, &entry, &item) == 0);
  check(zq_reader_close(reader) == 0);
  return 0;
}
