// The salvage walk (zq_reader_salvage_next) on damaged copies of archives
// that the library's writer made: each kind of damage in a table, and for
// each the same demands. Every entry that the damage left intact comes back
// verified and decodes to its original bytes; no entry is given as verified
// with bytes other than its own; the items come in file order and, with the
// runs passed over, cover the file without a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/handle_io.h"
#include "support/writer_helpers.h"
#include "zq.h"

namespace zqtest {
namespace {

using Source = NamedBytes;

Bytes text_of(size_t size, uint32_t seed) {
  static const char* const words[] = {"salvage ", "entry ", "header ", "archive ", "scan\n", "walk ", "data "};
  Bytes out;
  uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    for (const char* c = words[(x >> 16) % 7]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
  }
  out.resize(size);
  return out;
}

// Text compresses (method 18), random bytes are stored (method 0).
std::vector<Source> sources(const std::string& prefix) {
  return {{prefix + "alpha.txt", text_of(3000, 1)},    {prefix + "bravo.bin", random_bytes(2000, 2)},
          {prefix + "charlie.txt", text_of(5000, 3)},  {prefix + "delta.bin", random_bytes(1500, 4)},
          {prefix + "echo.txt", text_of(800, 5)},      {prefix + "foxtrot.txt", text_of(6000, 6)}};
}

// Where each entry of an intact file stands.
struct Placed {
  std::string name;
  uint64_t header;
  uint64_t data;  // its data area
  uint64_t end;   // the next header
};

std::vector<Placed> placement(const Bytes& file) {
  zq::reader r;
  EXPECT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
  int status = 0;
  std::vector<Placed> out;
  for (const zq_entry& e : walk(r.get(), &status)) {
    const uint64_t data = e.header_offset + kEntryHeader + e.extra_length;
    out.push_back({e.name, e.header_offset, data, data + e.stored_size});
  }
  EXPECT_EQ(status, 0);
  return out;
}

struct Item {
  zq_salvage_item item;
  zq_entry entry;
  Decoded decoded;  // entries: what zq_reader_read gave
};

std::vector<Item> salvage(const Bytes& file) {
  zq::reader r;
  EXPECT_EQ(zq_reader_salvage_mode(r.get(), 1), 0);
  EXPECT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
  std::vector<Item> out;
  for (;;) {
    Item it{};
    const int got = zq_reader_salvage_next(r.get(), &it.entry, &it.item);
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    if (it.item.kind == ZQ_SALVAGE_ENTRY) it.decoded = read_entry(r.get(), it.entry);
    out.push_back(it);
    if (out.size() > file.size() + 1) {
      ADD_FAILURE() << "more items than bytes";
      break;
    }
  }
  zq_entry e;
  zq_salvage_item again;
  EXPECT_EQ(zq_reader_salvage_next(r.get(), &e, &again), 0) << "the end stays the end";
  return out;
}

// The demands every salvaged file meets. originals: name -> bytes of every
// entry written; intact: the names the damage left whole.
void check_salvage(const Bytes& file, const std::vector<Item>& items, const std::map<std::string, Bytes>& originals,
                   const std::vector<std::string>& intact) {
  uint64_t offset = 0;  // items in order, skipped runs filling every gap
  uint64_t covered = 0;
  std::map<std::string, int> verified;
  for (const Item& it : items) {
    const zq_salvage_item& x = it.item;
    EXPECT_GE(x.offset, offset) << "items in file order";
    if (x.kind == ZQ_SALVAGE_SKIPPED) {
      EXPECT_EQ(x.offset, covered) << "a run passed over starts where the items before end";
      EXPECT_GT(x.size, 0u);
    } else {
      EXPECT_LE(x.offset, covered) << "a gap at " << covered << " not given as passed over";
    }
    offset = x.offset;
    covered = std::max(covered, x.offset + x.size);
    if (x.kind != ZQ_SALVAGE_ENTRY) continue;
    EXPECT_EQ(it.entry.header_offset, x.offset);
    EXPECT_EQ(x.found_by == ZQ_FOUND_WALK || x.found_by == ZQ_FOUND_SCAN, true);
    // zq_reader_read agrees with the walk's own verification, which an
    // entry given unverified did not finish.
    if (x.status != ZQ_ERR_SALVAGE_LIMIT) {
      EXPECT_EQ(it.decoded.status, -x.status) << it.entry.name;
      EXPECT_EQ(it.decoded.bytes.size(), x.decoded) << it.entry.name;
    }
    if (x.status == 0) {
      auto original = originals.find(it.entry.name);
      ASSERT_NE(original, originals.end()) << "verified entry of no name written: " << it.entry.name;
      EXPECT_EQ(it.decoded.bytes, original->second) << it.entry.name;
      ++verified[it.entry.name];
    }
  }
  EXPECT_EQ(covered, file.size()) << "the items and the runs passed over reach the end of the file";
  for (const std::string& name : intact) EXPECT_EQ(verified[name], 1) << name << " did not come back once";
}

struct Damage {
  const char* what;
  // Damages file (whose entries stand at `at`); returns the names the
  // damage leaves whole.
  std::function<std::vector<std::string>(Bytes& file, const std::vector<Placed>& at)> apply;
};

std::vector<std::string> names_but(const std::vector<Placed>& at, std::initializer_list<size_t> damaged) {
  std::vector<std::string> out;
  for (size_t k = 0; k < at.size(); ++k) {
    if (std::find(damaged.begin(), damaged.end(), k) == damaged.end()) out.push_back(at[k].name);
  }
  return out;
}

void put_u32(Bytes& file, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Junk with near-signatures and near-headers in it.
Bytes junk(size_t size) {
  Bytes j = random_bytes(size, 77);
  const Bytes near = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, 5};  // another format version
  std::copy(near.begin(), near.end(), j.begin() + 10);
  j[40] = 3;  // a name length, then a name that its fill does not follow
  return j;
}

const Damage kDamages[] = {
    {"cut inside an entry",
     [](Bytes& f, const std::vector<Placed>& at) {
       f.resize(at[3].data + (at[3].end - at[3].data) / 2);
       return std::vector<std::string>{at[0].name, at[1].name, at[2].name};
     }},
    {"cut inside a header",
     [](Bytes& f, const std::vector<Placed>& at) {
       f.resize(at[5].header + 20);
       return names_but(at, {5});
     }},
    {"a zeroed 4 KB block in the middle",
     [](Bytes& f, const std::vector<Placed>& at) {
       const uint64_t from = at[2].data + 100;
       std::fill(f.begin() + from, f.begin() + from + 4096, 0);
       std::vector<std::string> out;
       for (const Placed& p : at) {
         if (p.end <= from || p.header >= from + 4096) out.push_back(p.name);
       }
       return out;
     }},
    {"an entry count too low",
     [](Bytes& f, const std::vector<Placed>& at) {
       f[13] = 2;
       f[14] = 0;
       return names_but(at, {});
     }},
    {"an entry count of 0",
     [](Bytes& f, const std::vector<Placed>& at) {
       f[13] = 0;
       f[14] = 0;
       return names_but(at, {});
     }},
    {"an entry count too high",
     [](Bytes& f, const std::vector<Placed>& at) {
       f[13] = 0x60;
       f[14] = 0xEA;
       return names_but(at, {});
     }},
    {"a stored_size too large",
     [](Bytes& f, const std::vector<Placed>& at) {
       put_u32(f, at[2].header + 37, entry_header(f, at[2].header).stored_size + 1000);
       return names_but(at, {2});
     }},
    {"a stored_size too small",
     [](Bytes& f, const std::vector<Placed>& at) {
       put_u32(f, at[2].header + 37, entry_header(f, at[2].header).stored_size - 100);
       return names_but(at, {2});
     }},
    {"a stored entry's stored_size changed",
     [](Bytes& f, const std::vector<Placed>& at) {
       put_u32(f, at[1].header + 37, entry_header(f, at[1].header).stored_size + 7);
       return names_but(at, {1});
     }},
    {"a name_length above 32",
     [](Bytes& f, const std::vector<Placed>& at) {
       f[at[3].header] = 200;
       return names_but(at, {3});
     }},
    {"an extra_length that is not there",
     [](Bytes& f, const std::vector<Placed>& at) {
       f[at[4].header + 46] = 0x10;
       return names_but(at, {4});
     }},
    {"junk between entries",
     [](Bytes& f, const std::vector<Placed>& at) {
       const Bytes j = junk(333);
       f.insert(f.begin() + at[2].header, j.begin(), j.end());
       return names_but(at, {});
     }},
    {"junk before the first entry",
     [](Bytes& f, const std::vector<Placed>& at) {
       const Bytes j = junk(100);
       f.insert(f.begin() + kArchiveHeader, j.begin(), j.end());
       return names_but(at, {});
     }},
    {"the archive header zeroed",
     [](Bytes& f, const std::vector<Placed>& at) {
       std::fill(f.begin(), f.begin() + kArchiveHeader, 0);
       return names_but(at, {});
     }},
};

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class SalvageDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SalvageDamage, EveryIntactEntryComesBack) {
  const std::vector<Source> written = sources("");
  std::map<std::string, Bytes> originals;
  for (const Source& s : written) originals[s.name] = s.data;
  Bytes file = written_in_memory(written);
  const std::vector<Placed> at = placement(file);
  ASSERT_EQ(at.size(), written.size());
  const std::vector<std::string> intact = GetParam().apply(file, at);
  check_salvage(file, salvage(file), originals, intact);
}

INSTANTIATE_TEST_SUITE_P(Damages, SalvageDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// Two archives in one file, the first damaged three ways at once: its
// header and its second entry's header zeroed, junk after its last entry.
TEST(Salvage, TwoArchivesTheFirstDamaged) {
  std::vector<Source> first = sources("a-");
  first.resize(3);
  std::vector<Source> second = sources("b-");
  std::map<std::string, Bytes> originals;
  for (const Source& s : first) originals[s.name] = s.data;
  for (const Source& s : second) originals[s.name] = s.data;
  Bytes a = written_in_memory(first);
  const std::vector<Placed> at = placement(a);
  std::fill(a.begin(), a.begin() + kArchiveHeader, 0);
  std::fill(a.begin() + at[1].header, a.begin() + at[1].header + kEntryHeader, 0);
  Bytes file = a;
  append(file, junk(50));
  const uint64_t second_at = file.size();
  append(file, written_in_memory(second));

  const std::vector<Item> items = salvage(file);
  std::vector<std::string> intact = {"a-alpha.txt", "a-charlie.txt"};
  for (const Source& s : second) intact.push_back(s.name);
  check_salvage(file, items, originals, intact);
  // The second archive's entries are its own walk's, read in its header's
  // layout; the first one's stand in the writer's assumed layout.
  for (const Item& it : items) {
    if (it.item.kind != ZQ_SALVAGE_ENTRY || it.item.status != 0) continue;
    const bool of_second = it.entry.name[0] == 'b';
    EXPECT_EQ(it.entry.archive_offset, of_second ? second_at : ZQ_ASSUMED_ARCHIVE) << it.entry.name;
    EXPECT_EQ(it.item.found_by, of_second ? ZQ_FOUND_WALK : ZQ_FOUND_SCAN) << it.entry.name;
  }

}

// Entries of archives in both byte orders, read back by their records once
// the walk has ended, taking turns, so that every read goes from one
// archive's layout to the other's.
TEST(Salvage, EntriesReadBackAfterTheWalkInTheirOwnArchivesLayout) {
  TestArchive big;
  big.byte_order = 0;
  big.entries = {stored_entry("big-one", bytes_of("stored in the big-endian archive")),
                 stored_entry("big-two", random_bytes(700, 12))};
  Bytes file = big.bytes();
  append(file, junk(50));
  append(file, written_in_memory({{"little-one", text_of(2000, 13)}, {"little-two", random_bytes(900, 14)}}));
  const std::map<std::string, Bytes> originals = {{"big-one", big.entries[0].data}, {"big-two", big.entries[1].data},
                                                  {"little-one", text_of(2000, 13)},
                                                  {"little-two", random_bytes(900, 14)}};

  zq::reader r;
  ASSERT_EQ(zq_reader_salvage_mode(r.get(), 1), 0);
  ASSERT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
  std::vector<zq_entry> found;
  zq_entry e;
  zq_salvage_item item;
  while (zq_reader_salvage_next(r.get(), &e, &item) > 0) {
    if (item.kind == ZQ_SALVAGE_ENTRY && item.status == 0) found.push_back(e);
  }
  ASSERT_EQ(found.size(), 4u);
  for (const size_t i : {size_t{0}, size_t{2}, size_t{1}, size_t{3}, size_t{0}}) {
    const Decoded d = read_entry(r.get(), found[i]);
    EXPECT_EQ(d.status, 0) << found[i].name;
    EXPECT_EQ(d.bytes, originals.at(found[i].name)) << found[i].name;
  }
}

// How the entries were found and what was passed over, exactly, where the
// damage says it: junk of 333 bytes before the third entry.
TEST(Salvage, MarksWhatTheScanFoundAndWhatItPassedOver) {
  const std::vector<Source> written = sources("");
  Bytes file = written_in_memory(written);
  const std::vector<Placed> at = placement(file);
  const Bytes j = junk(333);
  file.insert(file.begin() + at[2].header, j.begin(), j.end());
  const std::vector<Item> items = salvage(file);
  std::vector<std::string> seen;
  for (const Item& it : items) {
    const zq_salvage_item& x = it.item;
    if (x.kind == ZQ_SALVAGE_ARCHIVE) {
      seen.push_back("archive@" + std::to_string(x.offset));
    } else if (x.kind == ZQ_SALVAGE_SKIPPED) {
      seen.push_back("skipped@" + std::to_string(x.offset) + "+" + std::to_string(x.size));
    } else {
      seen.push_back(std::string(x.found_by == ZQ_FOUND_WALK ? "walk:" : "scan:") + it.entry.name);
    }
  }
  const std::vector<std::string> expected = {
      "archive@0",  "walk:alpha.txt", "walk:bravo.bin", "skipped@" + std::to_string(at[2].header) + "+333",
      "scan:charlie.txt", "scan:delta.bin", "scan:echo.txt", "scan:foxtrot.txt"};
  EXPECT_EQ(seen, expected);
}

TEST(Salvage, AnIntactArchiveIsWalkedWithNothingPassedOver) {
  const std::vector<Source> written = sources("");
  const Bytes file = written_in_memory(written);
  const std::vector<Item> items = salvage(file);
  ASSERT_EQ(items.size(), written.size() + 1);
  EXPECT_EQ(items[0].item.kind, ZQ_SALVAGE_ARCHIVE);
  EXPECT_EQ(items[0].item.archive.entry_count, written.size());
  for (size_t k = 0; k < written.size(); ++k) {
    const Item& it = items[k + 1];
    EXPECT_EQ(it.item.kind, ZQ_SALVAGE_ENTRY);
    EXPECT_EQ(it.item.found_by, ZQ_FOUND_WALK);
    EXPECT_EQ(it.item.status, 0);
    EXPECT_EQ(it.item.flags, 0u);
    EXPECT_EQ(it.entry.name, written[k].name);
    EXPECT_EQ(it.decoded.bytes, written[k].data);
  }
}

TEST(Salvage, TheTruncatedEntryIsFlaggedAndGivesWhatDecodes) {
  const std::vector<Source> written = sources("");
  Bytes file = written_in_memory(written);
  const std::vector<Placed> at = placement(file);
  file.resize(at[1].data + 500);  // a stored entry: 500 of its bytes remain
  const std::vector<Item> items = salvage(file);
  const Item* cut = nullptr;
  for (const Item& it : items) {
    if (it.item.kind == ZQ_SALVAGE_ENTRY && std::strcmp(it.entry.name, "bravo.bin") == 0) cut = &it;
  }
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->item.flags, ZQ_SALVAGE_TRUNCATED);
  EXPECT_EQ(cut->item.status, ZQ_ERR_TRUNCATED);
  EXPECT_EQ(cut->item.size, file.size() - at[1].header);
  EXPECT_EQ(cut->decoded.bytes, Bytes(written[1].data.begin(), written[1].data.begin() + 500));
  EXPECT_EQ(items.back().item.kind, ZQ_SALVAGE_ENTRY) << "the cut entry's bytes are its own, not passed over";
}

// A data area that runs past the end of the file behind a stream that
// decodes inside it: the walk and zq_reader_read both say ZQ_ERR_TRUNCATED,
// before what the CRC and size say and whatever no_verify says, and the
// walk goes on after the stream.
TEST(Salvage, ACutDataAreaBehindADecodedStreamIsTruncatedInWalkAndRead) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(Bytes& file, const std::vector<Placed>& at)> apply;
  };
  // A fuzzer's find: a no_verify archive (byte 12 is 2) whose entry the scan
  // takes at 15, a method-18 stream that ends after 25 bytes with a CRC that
  // fails, its stored_size far beyond the file's 106 bytes.
  const Bytes found = hex({0x06, 0x4d, 0x49, 0x52, 0x41, 0x42, 0x1a, 0x04, 0x11, 0x11, 0x00, 0x00, 0x02, 0x00, 0x01,
                           0x04, 0x74, 0x65, 0x78, 0x74, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           0xfe, 0xff, 0x00, 0x00, 0x00, 0xa7, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           0xff, 0xff, 0xff, 0xff, 0xff, 0x90, 0x01, 0x00, 0x00, 0xd3, 0x00, 0x00, 0x00, 0x12,
                           0x00, 0x00, 0x35, 0xe5, 0x00, 0x00, 0x0f, 0x36, 0x1a, 0x4d, 0xc6, 0x51, 0x01, 0x94,
                           0xdc, 0x74, 0x39, 0x1a, 0x4c, 0xa7, 0x31, 0x01, 0xd0, 0xd1, 0x04, 0x24, 0x18, 0x0c,
                           0x46, 0x43, 0x38, 0x72, 0x03, 0x00, 0x00, 0x1d, 0x22, 0xd1, 0x83, 0x79, 0x9a, 0x3f,
                           0x18, 0x20, 0xe0, 0x00, 0x00, 0x00, 0x00});
  const Case cases[] = {
      {"a method-18 entry's stored_size past the end, the entries after it whole",
       [](Bytes& f, const std::vector<Placed>& at) {
         put_u32(f, at[2].header + 37, 0x7FFF0000);
         return names_but(at, {2});
       }},
      {"the same in a no_verify archive, its CRC wrong too",
       [](Bytes& f, const std::vector<Placed>& at) {
         f[12] = 1;
         f[at[2].header + 44] ^= 0x5A;
         put_u32(f, at[2].header + 37, 0x7FFF0000);
         return names_but(at, {2});
       }},
      {"a fuzzer's find", nullptr},
  };
  const std::vector<Source> written = sources("");
  std::map<std::string, Bytes> originals;
  for (const Source& s : written) originals[s.name] = s.data;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = found;
    if (c.apply) {
      file = written_in_memory(written);
      const std::vector<std::string> intact = c.apply(file, placement(written_in_memory(written)));
      check_salvage(file, salvage(file), originals, intact);
    }
    int cut = 0;
    for (const Item& it : salvage(file)) {
      if (it.item.kind != ZQ_SALVAGE_ENTRY || it.item.flags != ZQ_SALVAGE_TRUNCATED) continue;
      ++cut;
      EXPECT_EQ(it.item.status, ZQ_ERR_TRUNCATED);
      EXPECT_EQ(it.decoded.status, -ZQ_ERR_TRUNCATED);
      EXPECT_EQ(it.decoded.bytes.size(), it.item.decoded);
      if (c.apply) {
        EXPECT_EQ(it.decoded.bytes, originals[it.entry.name]) << "the stream decodes whole";
      }
    }
    EXPECT_EQ(cut, 1);
  }
}

// A file without any archive header: refused by a plain open, taken in
// salvage mode, where the entries are found by scanning.
TEST(Salvage, ModeOpensAFileWithoutArchiveHeader) {
  for (const bool with_entry : {false, true}) {
    Bytes file = random_bytes(3000, 9);
    const Source s{"lost.txt", text_of(900, 8)};
    if (with_entry) {
      Bytes archive = written_in_memory({s});
      append(file, Bytes(archive.begin() + kArchiveHeader, archive.end()));
    }
    zq::reader plain;
    EXPECT_EQ(zq_reader_open_memory(plain.get(), file.data(), file.size()), -ZQ_ERR_NO_ARCHIVE);
    zq::reader r;
    ASSERT_EQ(zq_reader_salvage_mode(r.get(), 1), 0);
    ASSERT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
    zq_entry e;
    EXPECT_EQ(zq_reader_next(r.get(), &e), 0);
    const std::vector<Item> items = salvage(file);
    check_salvage(file, items, {{s.name, s.data}}, with_entry ? std::vector<std::string>{s.name}
                                                              : std::vector<std::string>{});
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].item.kind, ZQ_SALVAGE_SKIPPED);
    EXPECT_EQ(items[0].item.size, with_entry ? 3000u : file.size());
  }
}

TEST(Salvage, RefusesWhatItCannotWalk) {
  zq::reader r;
  zq_entry e;
  zq_salvage_item item;
  EXPECT_EQ(zq_reader_salvage_next(nullptr, &e, &item), -EINVAL);
  EXPECT_EQ(zq_reader_salvage_next(r.get(), &e, &item), -EBADF);
  const Bytes file = written_in_memory(sources(""));
  ASSERT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
  EXPECT_EQ(zq_reader_salvage_next(r.get(), nullptr, &item), -EINVAL);
  EXPECT_EQ(zq_reader_salvage_next(r.get(), &e, nullptr), -EINVAL);
  EXPECT_EQ(zq_reader_salvage_mode(nullptr, 1), -EINVAL);
}

// Plausible stored-entry headers one after another, each claiming the rest
// of the file: each verification would read to the end. The reading of
// entries that fail stops at 8 times the file's size plus 16 MiB; the
// entries after that are given unverified, not dropped, and the archive
// before the crafted bytes comes back whole.
TEST(Salvage, TheReadingOfFailedEntriesIsBounded) {
  const std::vector<Source> first = sources("a-");
  std::vector<Source> second = sources("b-");
  second.resize(2);
  Bytes file = written_in_memory(first);
  for (int k = 0; k < 1250; ++k) {
    TestEntry e = stored_entry("x", Bytes(1, 0));
    e.original_size = 0x7FFFFFFF;
    e.stored_size = 0x7FFFFFFF;
    e.crc = 0x1234;
    e.data.clear();
    append(file, entry_bytes(e, true));
  }
  append(file, written_in_memory(second));
  const uint64_t limit = 8 * uint64_t{file.size()} + (uint64_t{16} << 20);

  std::map<std::string, Bytes> originals;
  std::vector<std::string> intact;
  for (const Source& s : first) {
    originals[s.name] = s.data;
    intact.push_back(s.name);
  }
  for (const Source& s : second) originals[s.name] = s.data;
  const std::vector<Item> items = salvage(file);
  check_salvage(file, items, originals, intact);

  uint64_t failed_reads = 0;  // stored entries: the bytes decoded are the bytes read
  size_t unverified = 0;
  for (const Item& it : items) {
    if (it.item.kind != ZQ_SALVAGE_ENTRY || it.item.status == 0) continue;
    failed_reads += it.item.decoded;
    if (it.item.status == ZQ_ERR_SALVAGE_LIMIT) {
      ++unverified;
      if (unverified > 1) {
        EXPECT_EQ(it.item.decoded, 0u) << "nothing read once the limit is spent";
      }
    }
  }
  EXPECT_GT(unverified, 100u) << "the crafted headers reach the limit";
  EXPECT_LE(failed_reads, limit + 65536);
  EXPECT_GE(failed_reads, limit);
  // The second archive's entries, after the limit: given, unverified.
  for (const Source& s : second) {
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& it) {
      return it.item.kind == ZQ_SALVAGE_ENTRY && it.entry.name == s.name;
    });
    ASSERT_NE(found, items.end()) << s.name;
    EXPECT_EQ(found->item.status, ZQ_ERR_SALVAGE_LIMIT);
    EXPECT_EQ(found->item.found_by, ZQ_FOUND_WALK);
  }
}

// A read error ends the walk with its code.
TEST(Salvage, AFailedReadEndsTheWalk) {
  const Bytes file = written_in_memory(sources(""));
  const std::vector<Placed> at = placement(file);
  TempDir dir;
  ArchiveFile archive(file, dir);
  zq::reader r;
  ASSERT_EQ(archive.open(r.get(), Form::callbacks), 0);
  archive.callbacks().fail_from = at[3].header;
  archive.callbacks().fail_to = at[3].header + 1;
  archive.callbacks().fail_code = -EIO;
  zq_entry e;
  zq_salvage_item item;
  int got = 0;
  for (size_t k = 0; k <= file.size() && (got = zq_reader_salvage_next(r.get(), &e, &item)) == 1; ++k) {
  }
  EXPECT_EQ(got, -EIO);
  EXPECT_EQ(zq_reader_error(r.get()), EIO);
  EXPECT_EQ(zq_reader_salvage_next(r.get(), &e, &item), 0);
}

}  // namespace
}  // namespace zqtest
