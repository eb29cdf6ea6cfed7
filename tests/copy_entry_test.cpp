// zq_writer_copy_entry: entries copied as they are stored, byte for byte,
// from archives of the writer's layout and of other layouts (big-endian,
// EBCDIC names, other variants and writer levels), the refusals of entries
// whose meaning depends on their archive, the check on the way, and the
// writer's archive left as it was by every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/header_fields.h"
#include "support/handle_io.h"
#include "zq.h"

using namespace zqtest;

namespace {

struct Copied {
  int first_failure = 0;  // result of the first copy that failed
  Bytes archive;          // what the writer made of the copies that held
};

// Copies every entry of source (in file order) into a new archive.
Copied copy_all(const Bytes& source, int flags, size_t max_read = SIZE_MAX) {
  Copied c;
  CallbackFile file;  // outlives the reader, which closes it
  zq::reader r;
  file.data = source;
  file.max_read = max_read;
  const zq_io in = file.io();
  EXPECT_EQ(zq_reader_open_io(r.get(), &in), 0);
  zq::writer w;
  GrowingFile out;
  const zq_io io = out.io();
  EXPECT_EQ(zq_writer_open_io(w.get(), &io), 0);
  zq_entry e;
  int more;
  while ((more = zq_reader_next(r.get(), &e)) == 1) {
    const int result = zq_writer_copy_entry(w.get(), r.get(), &e, flags);
    if (result != 0 && c.first_failure == 0) {
      c.first_failure = result;
      EXPECT_EQ(zq_writer_error(w.get()), -result);
    }
  }
  EXPECT_EQ(more, 0);
  EXPECT_EQ(zq_writer_finish(w.get()), 0);
  c.archive = out.data;
  return c;
}

Bytes text(size_t size) {
  Bytes b;
  const std::string words = "copy as stored, never compressed again\n";
  while (b.size() < size) b.push_back(static_cast<uint8_t>(words[b.size() % words.size()] + b.size() / 997 % 3));
  return b;
}

TEST(EntryCopy, AnArchiveOfTheWritersLayoutComesOutByteForByte) {
  Bytes noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  // Compressed entries, one stored after it grew, an empty one, and one of
  // many write buffers.
  const Bytes source = written_in_memory({{"Readme.TXT", text(500)}, {"noise.bin", noise}, {"empty", {}},
                                {"big.txt", text(200000)}, {"abc", bytes_of("abc")}});
  for (int flags : {0, ZQ_COPY_NO_VERIFY}) {
    for (size_t max_read : {SIZE_MAX, size_t{7}}) {
      const Copied c = copy_all(source, flags, max_read);
      EXPECT_EQ(c.first_failure, 0) << flags;
      EXPECT_EQ(c.archive, source) << "flags " << flags << ", reads of " << max_read;
    }
  }
}

TEST(EntryCopy, EntriesOfSeveralArchivesInOneFileGoIntoOne) {
  Bytes file = written_in_memory({{"a", bytes_of("first")}});
  append(file, bytes_of("junk between"));
  append(file, written_in_memory({{"b", bytes_of("second")}, {"c", text(3000)}}));
  const Copied c = copy_all(file, 0);
  EXPECT_EQ(c.first_failure, 0);
  EXPECT_EQ(c.archive, written_in_memory({{"a", bytes_of("first")}, {"b", bytes_of("second")}, {"c", text(3000)}}));
}

// One entry of an archive of some layout, and what its copy must be: an
// error, or the entry as the writer's layout holds it.
struct Case {
  const char* label;
  TestArchive source;
  int flags;
  int result;            // 0, or the negative code
  TestEntry expected;    // on success: the copied entry (little-endian, level 17)
  bool alone = false;    // the archive's other entries fail alike
};

TestArchive one(TestEntry e) {
  TestArchive a;
  a.entries.push_back(std::move(e));
  return a;
}

TestArchive with(TestArchive a, void (*change)(TestArchive&)) {
  change(a);
  return a;
}

TestEntry named(TestEntry e, const std::string& name) {
  e.name = name;
  return e;
}

TestEntry with_extra(TestEntry e, Bytes extra) {
  e.extra = std::move(extra);
  return e;
}

TestEntry with_crc(TestEntry e, uint16_t crc) {
  e.crc = crc;
  return e;
}

TestEntry method18(const std::string& name, const Bytes& data) {
  TestEntry e;
  e.name = name;
  e.method = 18;
  e.original_size = static_cast<uint32_t>(data.size());
  e.crc = crc16(data);
  e.line_length = 9;
  e.data = encode18(data);
  return e;
}

const Bytes kData = bytes_of("stored data, line one\nline two\n");

std::vector<Case> cases() {
  const TestEntry plain = stored_entry("Plain.Txt", kData);
  const TestEntry packed = method18("Packed", text(4000));
  std::vector<Case> c;
  c.push_back({"big-endian numbers come out little-endian",
               with(one(packed), [](TestArchive& a) { a.byte_order = 0; }), 0, 0, packed});
  c.push_back({"big-endian stored entry", with(one(plain), [](TestArchive& a) { a.byte_order = 0; }), 0, 0, plain});
  c.push_back({"an EBCDIC name is stored in ASCII, case kept",
               with(one(named(plain, "\xC1\x82\xF1\x6F")), [](TestArchive& a) { a.ebcdic_names = 1; }), 0, 0,
               named(plain, "Ab1?")});
  c.push_back({"an EBCDIC name byte without ASCII is refused",
               with(one(named(plain, "\xC1\x04")), [](TestArchive& a) { a.ebcdic_names = 1; }), 0,
               -ZQ_ERR_COPY_NAME, {}});
  c.push_back({"a variant-18 name keeps its case",
               with(one(named(plain, "MixedCase")), [](TestArchive& a) { a.variant = 18; }), 0, 0,
               named(plain, "MixedCase")});
  c.push_back({"a record entry is refused",
               with(one(with_extra(plain, hex({0, 0x40, 0, 0, 0, 0}))), [](TestArchive& a) { a.variant = 19; }), 0,
               -ZQ_ERR_COPY_RECORDS, {}});
  c.push_back({"a record entry is refused unchecked too",
               with(one(with_extra(plain, hex({0, 0x40, 0, 0, 0, 0}))), [](TestArchive& a) { a.variant = 19; }),
               ZQ_COPY_NO_VERIFY, -ZQ_ERR_COPY_RECORDS, {}});
  c.push_back({"variant 19 without a descriptor keeps its tagged area",
               with(one(with_extra(plain, hex({0x33, 0x90, 0x31, 1, 7}))), [](TestArchive& a) { a.variant = 19; }),
               0, 0, with_extra(plain, hex({0x33, 0x90, 0x31, 1, 7}))});
  c.push_back({"a tagged area is carried unchanged", one(with_extra(packed, hex({0x32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 60, 9}))),
               0, 0, with_extra(packed, hex({0x32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 60, 9}))});
  c.push_back({"an opaque area of level 16 is left out",
               with(one(with_extra(plain, hex({9, 8, 9}))), [](TestArchive& a) { a.writer_level = 16; }), 0, 0,
               plain});
  c.push_back({"tag 9 is refused", one(with_extra(plain, hex({9}))), ZQ_COPY_NO_VERIFY, -ZQ_ERR_TAG_REFUSED, {}});
  c.push_back({"tag 8 is refused", one(with_extra(plain, hex({8, 0, 0, 0, 0}))), 0, -ZQ_ERR_TAG8, {}});
  c.push_back({"a wrong CRC is caught", one(with_crc(packed, 0x1234)), 0, -ZQ_ERR_CRC, {}});
  c.push_back({"a wrong CRC passes unchecked", one(with_crc(packed, 0x1234)), ZQ_COPY_NO_VERIFY, 0,
               with_crc(packed, 0x1234)});
  {
    TestEntry longer = plain;
    longer.original_size += 1;
    c.push_back({"a wrong size is caught", one(longer), 0, -ZQ_ERR_SIZE, {}});
  }
  {
    TestEntry bad = packed;
    bad.data = pack18(15, in9({'a', 300, 0, 0, 0}));  // a code beyond the next free one
    c.push_back({"a bad code stream is caught", one(bad), 0, -ZQ_ERR_BAD_CODE, {}});
  }
  c.push_back({"a no_verify archive's entry is checked all the same",
               with(one(with_crc(plain, 0x1234)), [](TestArchive& a) { a.no_verify = 1; }), 0, -ZQ_ERR_CRC, {}});
  c.push_back({"a no_verify archive's good entry is copied",
               with(one(plain), [](TestArchive& a) { a.no_verify = 1; }), 0, 0, plain});
  c.push_back({"a no_verify archive's entry is not copied unchecked",
               with(one(plain), [](TestArchive& a) { a.no_verify = 1; }), ZQ_COPY_NO_VERIFY,
               -ZQ_ERR_COPY_UNCHECKED, {}, true});
  {
    TestEntry odd = plain;
    odd.method = 7;
    c.push_back({"an unknown method is refused unchecked too", one(odd), ZQ_COPY_NO_VERIFY, -ZQ_ERR_BAD_METHOD, {}});
  }
  c.push_back({"an empty name is refused", one(named(plain, "")), 0, -EINVAL, {}});
  return c;
}

class CopyCase : public ::testing::TestWithParam<Case> {};

TEST_P(CopyCase, CopiesIntoTheWritersLayoutOrRefuses) {
  const Case& k = GetParam();
  // A good entry before and after (named 1 and 2 in the archive's
  // coding): the failure must not touch them.
  TestArchive source = k.source;
  const bool ebcdic = source.ebcdic_names != 0;
  const TestEntry before = stored_entry(ebcdic ? "\xF1" : "1", bytes_of("one"));
  const TestEntry after = stored_entry(ebcdic ? "\xF2" : "2", bytes_of("two"));
  source.entries.insert(source.entries.begin(), before);
  source.entries.push_back(after);
  const Copied c = copy_all(source.bytes(), k.flags);
  EXPECT_EQ(c.first_failure, k.result);

  TestArchive expected;
  if (!k.alone) expected.entries.push_back(stored_entry("1", bytes_of("one")));
  if (k.result == 0) expected.entries.push_back(k.expected);
  if (!k.alone) expected.entries.push_back(stored_entry("2", bytes_of("two")));
  EXPECT_EQ(c.archive, expected.bytes());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyCase, ::testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(EntryCopy, AFailedReadMidEntryLeavesTheEntryOut) {
  const Bytes source = written_in_memory({{"one", text(100)}, {"two", text(50000)}, {"three", text(10)}});
  for (int flags : {0, ZQ_COPY_NO_VERIFY}) {
    CallbackFile file;
    zq::reader r;
    file.data = source;
    file.max_read = 1000;
    const zq_io in = file.io();
    ASSERT_EQ(zq_reader_open_io(r.get(), &in), 0);
    std::vector<zq_entry> entries;
    int status = 0;
    entries = walk(r.get(), &status);
    ASSERT_EQ(entries.size(), 3u);
    // Fails inside the data of "two", after some of it was copied.
    file.fail_from = entries[1].header_offset + kEntryHeader + entries[1].stored_size / 2;
    file.fail_to = file.fail_from + 1;
    file.fail_code = -EIO;
    zq::writer w;
    GrowingFile out;
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &entries[0], flags), 0);
    EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &entries[1], flags), -EIO) << flags;
    EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &entries[2], flags), 0);
    // Given up as the last entry: its bytes go with the tail.
    EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &entries[1], flags), -EIO) << flags;
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    EXPECT_EQ(out.data, written_in_memory({{"one", text(100)}, {"three", text(10)}})) << flags;
  }
}

TEST(EntryCopy, UnderAnotherNameOnlyTheNameChanges) {
  const Bytes source = written_in_memory({{"old", text(3000)}, {"keep", bytes_of("k")}});
  zq::reader r;
  ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
  int status = 0;
  const std::vector<zq_entry> entries = walk(r.get(), &status);
  ASSERT_EQ(entries.size(), 2u);
  zq::writer w;
  GrowingFile out;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  const std::string longest(32, 'n');
  EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &entries[0], (longest + "x").c_str(), 0), -ENAMETOOLONG);
  EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &entries[0], "", 0), -EINVAL);
  EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &entries[0], "New.Name", 0), 0);
  EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &entries[1], longest.c_str(), ZQ_COPY_NO_VERIFY), 0);
  EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &entries[1], nullptr, ZQ_COPY_NO_VERIFY), 0);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_EQ(out.data, written_in_memory({{"New.Name", text(3000)}, {longest, bytes_of("k")}, {"keep", bytes_of("k")}}));
}

// A name of its own is all a renamed copy is judged by: an entry whose
// stored name cannot be carried is copied under the new one.
TEST(EntryCopy, UnderAnotherNameTheOldNameIsNotJudged) {
  struct Unnamable {
    const char* label;
    TestArchive source;
    int own_name;  // the result of a copy under the entry's own name
  };
  const Unnamable cases[] = {
      {"an EBCDIC byte without ASCII",
       with(one(named(stored_entry("", kData), "\xC1\x04")), [](TestArchive& a) { a.ebcdic_names = 1; }),
       -ZQ_ERR_COPY_NAME},
      {"a name that starts with a NUL", one(named(stored_entry("", kData), std::string("\0ab", 3))), -EINVAL},
  };
  for (const Unnamable& k : cases) {
    SCOPED_TRACE(k.label);
    const Bytes source = k.source.bytes();
    zq::reader r;
    ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
    zq_entry e;
    ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
    zq::writer w;
    GrowingFile out;
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &e, 0), k.own_name);
    EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &e, nullptr, 0), k.own_name);
    EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &e, "a/b", 0), -ZQ_ERR_NAME_SEPARATOR)
        << "the new name is judged";
    EXPECT_EQ(zq_writer_copy_entry_as(w.get(), r.get(), &e, "Fixed", 0), 0);
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    EXPECT_EQ(out.data, one(named(stored_entry("", kData), "Fixed")).bytes());
  }
}

TEST(EntryCopy, RefusesWhatIsNoEntryOfTheReaderAndWrongCalls) {
  const Bytes source = written_in_memory({{"one", text(100)}});
  zq::reader r;
  ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
  zq_entry e;
  ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
  zq::writer w;
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &e, 0), -EBADF) << "no archive begun";
  GrowingFile out;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  EXPECT_EQ(zq_writer_copy_entry(nullptr, r.get(), &e, 0), -EINVAL);
  EXPECT_EQ(zq_writer_copy_entry(w.get(), nullptr, &e, 0), -EINVAL);
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), nullptr, 0), -EINVAL);
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &e, 2), -EINVAL) << "an unknown flag";
  zq_entry moved = e;
  moved.header_offset += 1;
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &moved, 0), -EINVAL);
  zq_entry other = e;
  other.crc ^= 1;
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &other, 0), -EINVAL);
  zq::reader closed;
  EXPECT_EQ(zq_writer_copy_entry(w.get(), closed.get(), &e, 0), -EBADF);
  // The walk goes on where it stood.
  EXPECT_EQ(zq_writer_copy_entry(w.get(), r.get(), &e, 0), 0);
  EXPECT_EQ(zq_reader_next(r.get(), &e), 0);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_EQ(out.data, source);
}

// A run refused before it looks at an entry names none: *failed is
// SIZE_MAX, where 0 would blame the first entry.
TEST(EntryCopy, ARefusedRunNamesNoEntry) {
  const Bytes source = written_in_memory({{"one", text(100)}});
  zq::reader r, closed;
  ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
  zq_entry e;
  ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
  zq::writer w, idle;
  GrowingFile out;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  struct Refused {
    const char* label;
    zq_writer* writer;
    zq_reader* reader;
    const zq_entry* entries;
    int flags;
    int result;
  };
  const Refused cases[] = {
      {"no writer", nullptr, r.get(), &e, 0, -EINVAL},
      {"no reader", w.get(), nullptr, &e, 0, -EINVAL},
      {"no entries", w.get(), r.get(), nullptr, 0, -EINVAL},
      {"an unknown flag", w.get(), r.get(), &e, 2, -EINVAL},
      {"a writer with nothing open", idle.get(), r.get(), &e, 0, -EBADF},
      {"a reader with nothing open", w.get(), closed.get(), &e, 0, -EBADF},
  };
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.label);
    size_t failed = 0;
    EXPECT_EQ(zq_writer_copy_entries(k.writer, k.reader, k.entries, 1, k.flags, &failed), k.result);
    EXPECT_EQ(failed, SIZE_MAX);
  }
  EXPECT_EQ(zq_reader_error(closed.get()), EBADF) << "the reader's side of the fault";
  size_t failed = 0;
  EXPECT_EQ(zq_writer_copy_entries(w.get(), r.get(), &e, 1, 0, &failed), 0);
  EXPECT_EQ(failed, SIZE_MAX) << "a success names no entry either";
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_EQ(out.data, source);
}

// The names of a run count as taken for the run's later entries, and a run
// given up takes its names with it: they are free for the entries after it.
TEST(EntryCopy, ARunGivenUpTakesItsNamesWithIt) {
  TestArchive a;
  a.entries = {stored_entry("a", text(100)), stored_entry("b", text(200)), stored_entry("A", text(300))};
  const Bytes source = a.bytes();
  zq::reader r;
  ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
  int status = 0;
  const std::vector<zq_entry> entries = walk(r.get(), &status);
  ASSERT_EQ(entries.size(), 3u);
  zq::writer w;
  GrowingFile out;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  size_t failed = 99;
  EXPECT_EQ(zq_writer_copy_entries(w.get(), r.get(), entries.data(), entries.size(), ZQ_COPY_NO_VERIFY, &failed),
            -ZQ_ERR_NAME_TAKEN);
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(zq_writer_add_memory(w.get(), "A", "x", 1), 0);
  EXPECT_EQ(zq_writer_add_memory(w.get(), "B", "y", 1), 0);
  EXPECT_EQ(zq_writer_add_memory(w.get(), "a", "z", 1), -ZQ_ERR_NAME_TAKEN);
  // A copy of "a" now meets the name the add kept.
  EXPECT_EQ(zq_writer_copy_entries(w.get(), r.get(), entries.data(), 1, ZQ_COPY_NO_VERIFY, nullptr), -ZQ_ERR_NAME_TAKEN);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_EQ(out.data, written_in_memory({{"A", bytes_of("x")}, {"B", bytes_of("y")}}));
}

// zq_writer_copy_entries: a run of copies, whose bytes go out together,
// comes out as the copies one by one would; any failure in it, of an entry
// or of a write, leaves the whole run out.
TEST(EntryCopy, ARunOfCopiesGoesInWholeOrNotAtAll) {
  // Small entries, more than one gathering of bytes holds, one entry larger
  // than that, a wrong CRC that only a check finds, and an empty entry.
  TestArchive a;
  for (int i = 0; i < 60; ++i) a.entries.push_back(stored_entry("s" + std::to_string(i), text(300 + 37 * i)));
  a.entries.insert(a.entries.begin() + 20, stored_entry("big", text(40000)));
  a.entries.insert(a.entries.begin() + 40, with_crc(stored_entry("bad", text(700)), 0x1234));
  a.entries.push_back(stored_entry("empty", {}));
  const Bytes source = a.bytes();
  const Bytes head = written_in_memory({{"head", bytes_of("before the run")}});
  const uint64_t whole = head.size() + source.size() - 15;  // the archive with the run in it

  struct RunCase {
    const char* label;
    int flags;
    uint64_t full_at;  // the writer's file is full past this size
    int result;
    size_t failed;     // the index *failed gives (SIZE_MAX: no entry failed)
    int reader_error;  // the reader's latest failure after the run: its own faults only
  };
  const RunCase runs[] = {
      {"unchecked", ZQ_COPY_NO_VERIFY, UINT64_MAX, 0, SIZE_MAX, 0},
      {"checked: the wrong CRC", 0, UINT64_MAX, -ZQ_ERR_CRC, 40, ZQ_ERR_CRC},
      {"full before the big entry is out", ZQ_COPY_NO_VERIFY, head.size() + 5000, -ENOSPC, 20, 0},
      {"full while a checked entry is out", 0, head.size() + 5000, -ENOSPC, 20, 0},
      {"full at the last write", ZQ_COPY_NO_VERIFY, whole - 1, -ENOSPC, 63, 0},
  };
  for (const RunCase& k : runs) {
    SCOPED_TRACE(k.label);
    zq::reader r;
    ASSERT_EQ(zq_reader_open_memory(r.get(), source.data(), source.size()), 0);
    int status = 0;
    const std::vector<zq_entry> entries = walk(r.get(), &status);
    ASSERT_EQ(entries.size(), 63u);
    zq::writer w;
    GrowingFile out;
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    ASSERT_EQ(zq_writer_add_memory(w.get(), "head", "before the run", 14), 0);
    out.full_at = k.full_at;
    size_t failed = 99;
    EXPECT_EQ(zq_writer_copy_entries(w.get(), r.get(), entries.data(), entries.size(), k.flags, &failed), k.result);
    EXPECT_EQ(failed, k.failed);
    if (k.result != 0) {
      EXPECT_EQ(zq_writer_error(w.get()), -k.result);
    }
    EXPECT_EQ(zq_reader_error(r.get()), k.reader_error);
    out.full_at = UINT64_MAX;
    // The writer goes on: an empty run, then the finish.
    EXPECT_EQ(zq_writer_copy_entries(w.get(), r.get(), nullptr, 0, 0, nullptr), 0);
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    if (k.result != 0) {
      EXPECT_EQ(out.data, head);
      continue;
    }
    // After the writer's own first entry, the run's bytes are the source's.
    ASSERT_EQ(out.data.size(), whole);
    EXPECT_TRUE(std::equal(out.data.begin() + static_cast<long>(head.size()), out.data.end(), source.begin() + kArchiveHeader));
    EXPECT_EQ(archive_header(out.data).entry_count, 64);
  }
}

}  // namespace
