// The handle API's reader (zq.h): walking every archive of a file, lookup
// anywhere in it, block decoding with the conversions of DO_ZQD, sinks that
// stop, progress, and I/O that reads short, fails or is hostile, through
// every I/O form.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/header_fields.h"
#include "support/decode_run.h"
#include "support/handle_io.h"
#include "support/library_state.h"
#include "zq.h"

using namespace zqtest;

namespace {

// What the walk must give for one entry.
struct Expected {
  std::string name;  // as presented
  Bytes data;
  uint8_t method;
  uint32_t archive_index;
  uint64_t archive_offset;
  uint64_t header_offset;
};

// A file of three archives with other bytes before, between and after
// them: A (three entries, one of them more than a block of output, one
// empty), E (no entries), B (big-endian, names keep their case, method 16,
// and a name A has too).
struct Layout {
  Bytes file;
  std::vector<Expected> entries;
  std::vector<uint64_t> archive_offsets;
  std::vector<uint16_t> entry_counts;
};

Layout three_archives() {
  Layout l;
  // A signature's first bytes before the real one: the scan must not stop
  // at a partial match.
  l.file = hex({'x', 0x06, 'M', 'I', 'R', 0x06, 'M', 0});
  struct Part {
    TestArchive archive;
    std::vector<std::pair<std::string, Bytes>> contents;  // presented names, data
    Bytes after;
  };
  std::vector<Part> parts(3);
  parts[0].archive.entries = {encoded_entry("text.txt", 18, sample_text(150000)),
                              encoded_entry("Bin.DAT", 0, sample_binary(3000, 5)), encoded_entry("empty", 0, {})};
  parts[0].contents = {{"text.txt", sample_text(150000)}, {"bin.dat", sample_binary(3000, 5)}, {"empty", {}}};
  parts[0].after = bytes_of("between the archives");
  parts[1].after = hex({0x06, 'M', 'I', 'R', 'A', 'B'});
  parts[2].archive.byte_order = 0;
  parts[2].archive.variant = 18;
  parts[2].archive.entries = {encoded_entry("Mixed.Case", 16, sample_text(5000)),
                              encoded_entry("text.txt", 18, bytes_of("later"))};
  parts[2].contents = {{"Mixed.Case", sample_text(5000)}, {"text.txt", bytes_of("later")}};
  parts[2].after = bytes_of("trailing bytes");
  for (uint32_t index = 0; index < parts.size(); ++index) {
    const Part& p = parts[index];
    const uint64_t at = l.file.size();
    l.archive_offsets.push_back(at);
    l.entry_counts.push_back(static_cast<uint16_t>(p.archive.entries.size()));
    append(l.file, header_bytes(p.archive));
    for (size_t k = 0; k < p.archive.entries.size(); ++k) {
      const TestEntry& e = p.archive.entries[k];
      l.entries.push_back({p.contents[k].first, p.contents[k].second, e.method, index, at, l.file.size()});
      append(l.file, entry_bytes(e, p.archive.byte_order != 0));
    }
    append(l.file, p.after);
  }
  return l;
}

const Layout& layout() {
  static const Layout l = three_archives();
  return l;
}

void expect_entry(const zq_entry& got, const Expected& want) {
  EXPECT_STREQ(got.name, want.name.c_str());
  EXPECT_EQ(got.original_size, want.data.size());
  EXPECT_EQ(got.method, want.method);
  EXPECT_EQ(got.crc, crc16(want.data));
  EXPECT_EQ(got.archive_index, want.archive_index);
  EXPECT_EQ(got.archive_offset, want.archive_offset);
  EXPECT_EQ(got.header_offset, want.header_offset);
}

class HandleReader : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(HandleReader, WalksAndDecodesEveryArchiveOfTheFileThroughEveryForm) {
  ArchiveFile file(layout().file, dir);
  for (Form form : kEveryForm) {
    SCOPED_TRACE(form_name(form));
    zq::reader r;
    ASSERT_EQ(file.open(r.get(), form), 0);
    int status = -1;
    const std::vector<zq_entry> got = walk(r.get(), &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got.size(), layout().entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(layout().entries[i].name);
      expect_entry(got[i], layout().entries[i]);
    }
    zq_entry more{};
    EXPECT_EQ(zq_reader_next(r.get(), &more), 0) << "the end stays the end";
    zq_archive last{};
    ASSERT_EQ(zq_reader_archive(r.get(), &last), 0);
    EXPECT_EQ(last.offset, layout().archive_offsets[2]);
    EXPECT_EQ(last.index, 2u);
    EXPECT_EQ(last.byte_order, 0);
    EXPECT_EQ(last.variant, 18);
    // Decoding in any order, after the walk has ended, from any archive.
    for (size_t i = got.size(); i-- > 0;) {
      SCOPED_TRACE(got[i].name);
      const Decoded d = read_entry(r.get(), got[i]);
      EXPECT_EQ(d.status, 0);
      EXPECT_TRUE(d.bytes == layout().entries[i].data);
      EXPECT_LE(d.largest_block, 65536u);
    }
    EXPECT_EQ(zq_reader_close(r.get()), 0);
    EXPECT_EQ(zq_reader_next(r.get(), &more), -EBADF);
  }
  EXPECT_EQ(file.callbacks().closes, 1);
}

// Entries of other archives read between the walk's steps leave the walk
// where it stood, reading its archive's headers with that archive's layout
// (the third archive's numbers are big-endian, the first's little-endian).
TEST_F(HandleReader, ReadsOfOtherArchivesBetweenStepsLeaveTheWalkInItsArchive) {
  ArchiveFile file(layout().file, dir);
  for (Form form : kEveryForm) {
    SCOPED_TRACE(form_name(form));
    zq::reader r;
    ASSERT_EQ(file.open(r.get(), form), 0);
    zq_entry first{};
    ASSERT_EQ(zq_reader_next(r.get(), &first), 1);
    zq_entry bin{};
    ASSERT_EQ(zq_reader_next(r.get(), &bin), 1);
    std::vector<zq_entry> got = {first, bin};
    for (zq_entry e{}; zq_reader_next(r.get(), &e) == 1;) {
      got.push_back(e);
      // The second entry of the first archive, behind the walk.
      const Decoded d = read_entry(r.get(), bin);
      EXPECT_EQ(d.status, 0);
      EXPECT_TRUE(d.bytes == layout().entries[1].data);
    }
    ASSERT_EQ(got.size(), layout().entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(layout().entries[i].name);
      expect_entry(got[i], layout().entries[i]);
    }
  }
}

TEST_F(HandleReader, DescriptorIsLeftOpenAndReadFromItsStart) {
  ArchiveFile file(layout().file, dir);
  zq::reader r;
  ASSERT_EQ(file.open(r.get(), Form::fd), 0);  // the descriptor stands at offset 7
  zq_entry e{};
  ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
  EXPECT_EQ(e.header_offset, layout().entries[0].header_offset);
  EXPECT_EQ(zq_reader_close(r.get()), 0);
  // Still open: a second reader can use it.
  zq::reader again;
  ASSERT_EQ(file.open(again.get(), Form::fd), 0);
  EXPECT_EQ(zq_reader_next(again.get(), &e), 1);
}

TEST_F(HandleReader, ArchiveWalkIncludesArchivesWithoutEntries) {
  ArchiveFile file(layout().file, dir);
  zq::reader r;
  ASSERT_EQ(file.open(r.get(), Form::memory), 0);
  zq_archive a{};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
    EXPECT_EQ(a.index, i);
    EXPECT_EQ(a.offset, layout().archive_offsets[i]);
    EXPECT_EQ(a.entry_count, layout().entry_counts[i]);
    EXPECT_EQ(a.format_version, 4);
  }
  EXPECT_EQ(zq_reader_next_archive(r.get(), &a), 0);

  // The entry walk goes on with the entries of the archive found.
  ASSERT_EQ(file.open(r.get(), Form::memory), 0);
  ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
  ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
  ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
  zq_entry e{};
  ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
  expect_entry(e, layout().entries[3]);
}

TEST_F(HandleReader, FilesWithoutEntriesAndCutWalks) {
  TestArchive empty;
  TestArchive one;
  one.entries = {stored_entry("one", bytes_of("1"))};
  TestArchive claims_two = one;
  claims_two.entry_count = 2;
  TestArchive format3 = one;
  format3.format_version = 3;
  Bytes two_empty = bytes_of("lead");
  append(two_empty, empty.bytes());
  append(two_empty, bytes_of("gap"));
  append(two_empty, empty.bytes());
  Bytes then_format3 = one.bytes();
  append(then_format3, format3.bytes());
  Bytes cut_header = empty.bytes();
  cut_header.resize(10);
  struct Case {
    const char* what;
    Bytes file;
    int open;
    size_t entries;
    int walk_end;  // the result that ends the walk
  };
  const Case cases[] = {
      {"no bytes at all", {}, -ZQ_ERR_NO_ARCHIVE, 0, 0},
      {"other bytes only", bytes_of("no archive in here"), -ZQ_ERR_NO_ARCHIVE, 0, 0},
      {"a header cut short", cut_header, -ZQ_ERR_NO_ARCHIVE, 0, 0},
      {"first header of format 3", format3.bytes(), -ZQ_ERR_BAD_VERSION, 0, 0},
      {"one archive without entries", empty.bytes(), 0, 0, 0},
      {"two archives without entries, bytes around them", two_empty, 0, 0, 0},
      {"a later header of format 3 ends the walk", then_format3, 0, 1, 0},
      {"entry count above the entries there", claims_two.bytes(), 0, 1, -ZQ_ERR_TRUNCATED},
  };
  for (const Case& c : cases) {
    ArchiveFile file(c.file, dir);
    for (Form form : kEveryForm) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << form_name(form));
      zq::reader r;
      ASSERT_EQ(file.open(r.get(), form), c.open);
      int status = 1;
      const std::vector<zq_entry> got = walk(r.get(), &status);
      if (c.open != 0) {
        EXPECT_EQ(status, -EBADF) << "nothing is open after a failed open";
        EXPECT_EQ(zq_reader_error(r.get()), EBADF);
        continue;
      }
      EXPECT_EQ(got.size(), c.entries);
      EXPECT_EQ(status, c.walk_end);
      zq_entry e{};
      EXPECT_EQ(zq_reader_next(r.get(), &e), 0) << "nothing after the walk ended";
    }
  }
}

TEST_F(HandleReader, FindLooksThroughTheWholeFileInAnyOrder) {
  ArchiveFile file(layout().file, dir);
  const std::vector<Expected>& all = layout().entries;
  for (Form form : kEveryForm) {
    SCOPED_TRACE(form_name(form));
    zq::reader r;
    ASSERT_EQ(file.open(r.get(), form), 0);
    zq_entry e{};
    // Forward into the last archive, then back to the first: each search
    // starts again from the first archive.
    ASSERT_EQ(zq_reader_find(r.get(), "Mixed.Case", &e), 1);
    expect_entry(e, all[3]);
    ASSERT_EQ(zq_reader_find(r.get(), "bin.dat", &e), 1);
    expect_entry(e, all[1]);
    // The walk goes on after the entry found.
    zq_entry next{};
    ASSERT_EQ(zq_reader_next(r.get(), &next), 1);
    EXPECT_STREQ(next.name, "empty");
    // A name two archives hold: the first one.
    ASSERT_EQ(zq_reader_find(r.get(), "text.txt", &e), 1);
    expect_entry(e, all[0]);
    // Names are compared as presented: A's names were lower-cased.
    EXPECT_EQ(zq_reader_find(r.get(), "Bin.DAT", &e), 0);
    EXPECT_EQ(zq_reader_next(r.get(), &next), 0) << "a failed search leaves the walk at the end";
    // An entry found in one archive decodes after a search went elsewhere.
    zq_entry mixed{};
    ASSERT_EQ(zq_reader_find(r.get(), "Mixed.Case", &mixed), 1);
    ASSERT_EQ(zq_reader_find(r.get(), "text.txt", &e), 1);
    EXPECT_TRUE(read_entry(r.get(), mixed).bytes == all[3].data);
    EXPECT_TRUE(read_entry(r.get(), e).bytes == all[0].data);
  }
}

// The same entries decoded by DO_ZQD (legacy exports, per byte) and by
// zq_reader_read (blocks), under every combination of the three options:
// the same bytes and the same verdict.
class HandleReaderLegacy : public LibraryTest {
 protected:
  TempDir dir;
};

TEST_F(HandleReaderLegacy, ReadGivesTheBytesAndVerdictOfDoZqdForEveryOptionCombination) {
  // Text with LF bytes and EBCDIC letters and line ends, so that every
  // conversion changes something.
  Bytes mixed = sample_text(9000);
  for (size_t i = 0; i < mixed.size(); i += 97) mixed[i] = 0x25;  // EBCDIC LF
  for (size_t i = 50; i < mixed.size(); i += 61) mixed[i] = 0xC1;
  TestEntry bad_crc = encoded_entry("badcrc", 18, mixed);
  bad_crc.crc ^= 0x1234;
  TestEntry long_size = encoded_entry("size", 16, mixed);
  long_size.original_size += 1;
  TestEntry cut_stream = encoded_entry("cut", 18, mixed);
  cut_stream.data.resize(cut_stream.data.size() / 2);
  TestEntry bad_method = encoded_entry("method", 0, mixed);
  bad_method.method = 7;
  TestArchive plain;
  plain.entries = {encoded_entry("m0", 0, mixed), encoded_entry("m16", 16, mixed),
                   encoded_entry("m18", 18, mixed), encoded_entry("nothing", 0, {}),
                   bad_crc, long_size, cut_stream, bad_method};
  for (TestEntry& e : plain.entries) e.line_length = 13;

  // Record entries: their prefixes go, fixed lines follow the records.
  const Bytes records = hex({0x00, 0x03, 0x41, 0x0A, 0xC1, 0x00, 0x02, 0x25, 0x44, 0x00, 0x00, 0x00, 0x01, 0x45});
  TestArchive variant19;
  variant19.variant = 19;
  for (uint8_t method : {0, 16, 18}) {
    TestEntry e = encoded_entry("r" + std::to_string(method), method, records);
    e.extra = {0x01, 0x80, 0x02, 0x03, 0x04, 0x05};
    e.original_size = 6;
    e.line_length = 9;
    variant19.entries.push_back(e);
  }

  for (const TestArchive* archive : {&plain, &variant19}) {
    ArchiveFile file(archive->bytes(), dir);
    for (Form form : kEveryForm) {
      zq::reader r;
      ASSERT_EQ(file.open(r.get(), form), 0);
      for (const TestEntry& te : archive->entries) {
        zq_entry e{};
        ASSERT_EQ(zq_reader_find(r.get(), te.name.c_str(), &e), 1) << te.name;
        for (int options = 0; options < 8; ++options) {
          SCOPED_TRACE(testing::Message() << te.name << ", options " << options << ", " << form_name(form));
          reset_library();
          const Extraction legacy = extract(file.path(), te.name, options);
          ASSERT_EQ(legacy.select, 0);
          const int verdict = legacy.decode != 0   ? -legacy.decode_error
                              : legacy.verify != 0 ? -legacy.verify_error
                                                   : 0;
          const Decoded d = read_entry(r.get(), e, options);
          EXPECT_EQ(d.status, verdict);
          EXPECT_TRUE(d.bytes == legacy.got.bytes) << d.bytes.size() << " bytes against " << legacy.got.bytes.size();
        }
      }
    }
  }
}

TEST_F(HandleReader, SinkThatStopsEndsTheEntryAndTheReaderGoesOn) {
  ArchiveFile file(layout().file, dir);
  const std::vector<Expected>& all = layout().entries;
  struct Stopper {
    size_t stop_at;  // the block that returns nonzero, from 1
    size_t blocks = 0;
    Bytes bytes;
  };
  auto sink = [](void* context, const void* bytes, size_t count) -> int {
    auto* s = static_cast<Stopper*>(context);
    const auto* p = static_cast<const uint8_t*>(bytes);
    s->bytes.insert(s->bytes.end(), p, p + count);
    return ++s->blocks == s->stop_at ? -1 : 0;
  };
  zq::reader r;
  ASSERT_EQ(file.open(r.get(), Form::memory), 0);
  zq_entry text{}, bin{};
  ASSERT_EQ(zq_reader_find(r.get(), "text.txt", &text), 1);
  ASSERT_EQ(zq_reader_find(r.get(), "bin.dat", &bin), 1);
  // Stops in the first block of an entry of several, in its last one, and
  // in the only block of a small entry: a stop is a stop even at the end.
  const struct {
    const zq_entry* entry;
    const Expected* expected;
    size_t stop_at;
  } cases[] = {{&text, &all[0], 1}, {&text, &all[0], 3}, {&bin, &all[1], 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry->name << ", stop at block " << c.stop_at);
    Stopper s{c.stop_at, 0, {}};
    EXPECT_EQ(zq_reader_read(r.get(), c.entry, 0, sink, &s), -ZQ_ERR_STOPPED);
    EXPECT_EQ(zq_reader_error(r.get()), ZQ_ERR_STOPPED);
    EXPECT_EQ(s.blocks, c.stop_at) << "no block after the stop";
    ASSERT_LE(s.bytes.size(), c.expected->data.size());
    EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), c.expected->data.begin()));
    // The next entry, and the stopped one again, decode whole.
    EXPECT_TRUE(read_entry(r.get(), bin).bytes == all[1].data);
    const Decoded again = read_entry(r.get(), *c.entry);
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.bytes == c.expected->data);
  }
}

TEST_F(HandleReader, CallbacksThatReadOneByteAtATimeGiveTheSameResults) {
  ArchiveFile file(layout().file, dir);
  file.callbacks().max_read = 1;
  zq::reader r;
  ASSERT_EQ(file.open(r.get(), Form::callbacks), 0);
  int status = -1;
  const std::vector<zq_entry> got = walk(r.get(), &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(got.size(), layout().entries.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].name);
    expect_entry(got[i], layout().entries[i]);
    const Decoded d = read_entry(r.get(), got[i]);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.bytes == layout().entries[i].data);
  }
  // Every stored byte of the text entry came in a read of its own.
  EXPECT_GT(file.callbacks().reads, got[0].stored_size);
}

TEST_F(HandleReader, FailingCallbacksGiveTheirCodeAndLeaveTheReaderUsable) {
  const std::vector<Expected>& all = layout().entries;
  const uint64_t text_data = all[0].header_offset + kEntryHeader;
  enum class Stage { open, walk, read, seek };
  struct Case {
    const char* what;
    uint64_t fail_from;
    int64_t code;
    bool overclaim;
    Stage stage;
    int expected;
  };
  const Case cases[] = {
      {"read fails while the first archive is looked for", 3, -EIO, false, Stage::open, -EIO},
      {"read fails inside the second entry header", all[1].header_offset + 10, -ENXIO, false, Stage::walk, -ENXIO},
      {"read fails inside an entry's data", text_data + 5000, -EIO, false, Stage::read, -EIO},
      {"a library code passes as it stands", text_data + 5000, -ZQ_ERR_TRUNCATED, false, Stage::read,
       -ZQ_ERR_TRUNCATED},
      {"a result beyond any code", text_data + 5000, -(int64_t{1} << 40), false, Stage::read, -EIO},
      {"a read that claims more than it was asked", text_data + 5000, 0, true, Stage::read, -EIO},
      {"seeks fail once the archive is open", 0, -ESPIPE, false, Stage::seek, -ESPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveFile file(layout().file, dir);
    CallbackFile& cb = file.callbacks();
    cb.fail_code = c.code;
    cb.overclaim = c.overclaim;
    // Armed when its stage begins: how far a stage reads ahead is the
    // reader's business (the scan reads whole chunks).
    auto arm = [&](Stage stage) {
      if (stage != c.stage) return;
      if (stage == Stage::seek) {
        cb.fail_seeks = true;
      } else {
        cb.fail_from = c.fail_from;
        cb.fail_to = c.fail_from + 1;
      }
    };
    zq::reader r;
    arm(Stage::open);
    const int opened = file.open(r.get(), Form::callbacks);
    if (c.stage == Stage::open) {
      EXPECT_EQ(opened, c.expected);
      EXPECT_EQ(zq_reader_error(r.get()), -c.expected);
      continue;
    }
    ASSERT_EQ(opened, 0);
    arm(Stage::walk);
    arm(Stage::seek);
    int status = 0;
    const std::vector<zq_entry> got = walk(r.get(), &status);
    if (c.stage != Stage::read) {
      EXPECT_EQ(status, c.expected);
      EXPECT_EQ(zq_reader_error(r.get()), -c.expected);
      EXPECT_LT(got.size(), all.size());
      zq_entry e{};
      EXPECT_NE(zq_reader_next(r.get(), &e), 1) << "the walk does not go on past an error";
      continue;
    }
    ASSERT_EQ(status, 0);
    ASSERT_EQ(got.size(), all.size());
    arm(Stage::read);
    const Decoded failed = read_entry(r.get(), got[0]);
    EXPECT_EQ(failed.status, c.expected);
    EXPECT_EQ(zq_reader_error(r.get()), -c.expected);
    EXPECT_LT(failed.bytes.size(), all[0].data.size());
    EXPECT_TRUE(std::equal(failed.bytes.begin(), failed.bytes.end(), all[0].data.begin()));
    // Another entry decodes, and so does the failed one once the I/O heals.
    EXPECT_TRUE(read_entry(r.get(), got[3]).bytes == all[3].data);
    cb.fail_from = cb.fail_to = UINT64_MAX;
    const Decoded healed = read_entry(r.get(), got[0]);
    EXPECT_EQ(healed.status, 0);
    EXPECT_TRUE(healed.bytes == all[0].data);
  }
}

// A small file of every method and two archives, cut at every length: the
// memory form reads from a block of exactly that length, so any read past
// it is an address sanitizer fault. Entries wholly inside the cut decode
// exactly; none delivers more than it declares.
TEST_F(HandleReader, TruncatedMemoryIsReadOnlyWithinItsLength) {
  TestArchive first;
  first.entries = {encoded_entry("s", 0, sample_text(300)), encoded_entry("a", 16, sample_text(700)),
                   encoded_entry("b", 18, sample_binary(600, 3))};
  TestArchive records;
  records.variant = 19;
  TestEntry r19 = encoded_entry("r", 18, hex({0x00, 0x02, 0x41, 0x42, 0x00, 0x01, 0x43}));
  r19.extra = {0x01, 0x80, 0x02, 0x03, 0x04, 0x05};
  r19.original_size = 3;
  records.entries = {r19};
  Bytes whole = first.bytes();
  append(whole, bytes_of("--"));
  append(whole, records.bytes());
  std::vector<Bytes> decoded_of = {sample_text(300), sample_text(700), sample_binary(600, 3), bytes_of("ABC")};

  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << whole.size());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[cut + 1]);
    std::memcpy(exact.get(), whole.data(), cut);
    zq::reader r;
    if (zq_reader_open_memory(r.get(), exact.get(), cut) != 0) {
      ASSERT_LT(cut, 15u + 48u) << "the first archive header is whole";
      continue;
    }
    int status = 1;
    const std::vector<zq_entry> got = walk(r.get(), &status);
    ASSERT_LE(status, 0);
    ASSERT_LE(got.size(), decoded_of.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const zq_entry& e = got[i];
      const Decoded d = read_entry(r.get(), e);
      EXPECT_LE(d.bytes.size(), e.original_size);
      // A method-18 stream cut only in its padding after the end code still
      // decodes whole; any other cut entry fails.
      const bool whole_entry = e.header_offset + kEntryHeader + e.extra_length + e.stored_size <= cut;
      if (whole_entry) {
        EXPECT_EQ(d.status, 0) << e.name;
      }
      if (d.status == 0) {
        EXPECT_TRUE(d.bytes == decoded_of[i]) << e.name;
      }
      // With every conversion on, the same bounds of the buffer hold.
      EXPECT_LE(read_entry(r.get(), e, 7).status, 0);
    }
  }
}

TEST_F(HandleReader, AbsurdHeaderFieldsGiveCodes) {
  const Bytes data = sample_text(400);
  struct Case {
    const char* what;
    TestArchive archive;
    size_t entries;  // entries the walk gives
    int walk_end;
    int read;        // result of reading the first entry
  };
  auto with = [&](auto change) {
    TestArchive a;
    a.entries = {encoded_entry("e", 18, data)};
    change(a, a.entries[0]);
    return a;
  };
  const Case cases[] = {
      {"stored size far beyond the file", with([&](TestArchive&, TestEntry& e) {
         e = stored_entry("e", data);
         e.stored_size = 0xFFFFFFFF;
       }),
       1, -ZQ_ERR_TRUNCATED, -ZQ_ERR_TRUNCATED},
      {"original size 0 with data", with([](TestArchive&, TestEntry& e) { e.original_size = 0; }), 1, 0,
       -ZQ_ERR_SIZE},
      {"original size 2^32 - 1", with([](TestArchive&, TestEntry& e) { e.original_size = 0xFFFFFFFF; }), 1, 0,
       -ZQ_ERR_SIZE},
      {"extra area beyond the file", with([](TestArchive&, TestEntry& e) { e.extra_length = 0xFFFF; }), 1,
       -ZQ_ERR_TRUNCATED, -ZQ_ERR_TRUNCATED},
      {"entry count 65535 for one entry", with([](TestArchive& a, TestEntry&) { a.entry_count = 65535; }), 1,
       -ZQ_ERR_TRUNCATED, 0},
      {"name length 255", with([](TestArchive&, TestEntry& e) { e.name_length = 255; }), 1, 0, 0},
      {"code width byte 255", with([](TestArchive&, TestEntry& e) { e.data[0] = 0xFF; }), 1, 0, -ZQ_ERR_BAD_CODE},
      {"a stream that decodes far beyond its size",
       with([](TestArchive&, TestEntry& e) {
         e.data = long_run18(20);
         e.original_size = 1000;
       }),
       1, 0, -ZQ_ERR_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.archive.bytes();
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    zq::reader r;
    ASSERT_EQ(zq_reader_open_memory(r.get(), exact.get(), bytes.size()), 0);
    int status = 1;
    const std::vector<zq_entry> got = walk(r.get(), &status);
    EXPECT_EQ(status, c.walk_end);
    ASSERT_EQ(got.size(), c.entries);
    EXPECT_LE(std::strlen(got[0].name), 32u);
    const Decoded d = read_entry(r.get(), got[0]);
    EXPECT_EQ(d.status, c.read);
    EXPECT_LE(d.bytes.size(), got[0].original_size);
  }
}

TEST_F(HandleReader, ProgressRisesFromZeroToOneInsideTheSink) {
  ArchiveFile file(layout().file, dir);
  zq::reader r;
  ASSERT_EQ(file.open(r.get(), Form::memory), 0);
  EXPECT_EQ(zq_reader_progress(r.get()), 0.0) << "before any read";
  struct Seen {
    zq_reader* reader;
    std::vector<double> progress;
    size_t stop_at = 0;
  };
  auto sink = [](void* context, const void*, size_t) -> int {
    auto* s = static_cast<Seen*>(context);
    s->progress.push_back(zq_reader_progress(s->reader));
    return s->progress.size() == s->stop_at ? 1 : 0;
  };
  zq_entry text{}, empty{};
  ASSERT_EQ(zq_reader_find(r.get(), "text.txt", &text), 1);
  ASSERT_EQ(zq_reader_find(r.get(), "empty", &empty), 1);

  Seen whole{r.get(), {}, 0};
  ASSERT_EQ(zq_reader_read(r.get(), &text, 0, sink, &whole), 0);
  ASSERT_EQ(whole.progress.size(), 3u);
  EXPECT_GT(whole.progress.front(), 0.0);
  EXPECT_LT(whole.progress.front(), 1.0);
  for (size_t i = 1; i < whole.progress.size(); ++i) EXPECT_GE(whole.progress[i], whole.progress[i - 1]);
  EXPECT_LE(whole.progress.back(), 1.0);
  EXPECT_EQ(zq_reader_progress(r.get()), 1.0) << "the whole entry was taken";

  Seen stopped{r.get(), {}, 1};
  ASSERT_EQ(zq_reader_read(r.get(), &text, 0, sink, &stopped), -ZQ_ERR_STOPPED);
  // The decoder may take a few bytes more before it sees the stop.
  EXPECT_GE(zq_reader_progress(r.get()), stopped.progress[0]);
  EXPECT_LT(zq_reader_progress(r.get()), 1.0);

  Seen none{r.get(), {}, 0};
  ASSERT_EQ(zq_reader_read(r.get(), &empty, 0, sink, &none), 0);
  EXPECT_TRUE(none.progress.empty()) << "an empty entry calls no sink";
  EXPECT_EQ(zq_reader_progress(r.get()), 1.0) << "an entry without stored bytes is wholly taken";
}

TEST_F(HandleReader, ErrorsBelongToTheirInstance) {
  ArchiveFile file(layout().file, dir);
  zq::reader failing, working;
  EXPECT_EQ(zq_reader_open_path(failing.get(), dir.file("missing.zq").c_str()), -ENOENT);
  EXPECT_EQ(zq_reader_error(failing.get()), ENOENT);
  EXPECT_EQ(zq_reader_error(working.get()), 0);

  ASSERT_EQ(file.open(working.get(), Form::memory), 0);
  zq_entry e{};
  ASSERT_EQ(zq_reader_find(working.get(), "text.txt", &e), 1);
  auto stop = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(zq_reader_read(working.get(), &e, 0, stop, nullptr), -ZQ_ERR_STOPPED);
  EXPECT_EQ(zq_reader_error(working.get()), ZQ_ERR_STOPPED);
  EXPECT_EQ(zq_reader_error(failing.get()), ENOENT);

  // Success does not clear an instance's code.
  ASSERT_EQ(file.open(failing.get(), Form::path), 0);
  EXPECT_EQ(read_entry(failing.get(), e).status, 0);
  EXPECT_EQ(zq_reader_error(failing.get()), ENOENT);
}

TEST_F(HandleReader, RefusalsOfBadArgumentsAndStates) {
  alignas(ZQ_INSTANCE_ALIGN) static unsigned char tiny[ZQ_INSTANCE_ALIGN * 2];
  const auto memory = instance_storage(zq_reader_sizeof() + ZQ_INSTANCE_ALIGN);
  auto* base = memory[0].bytes;
  EXPECT_EQ(zq_reader_init(nullptr, zq_reader_sizeof()), nullptr);
  EXPECT_EQ(zq_reader_init(tiny, sizeof tiny), nullptr);
  EXPECT_EQ(zq_reader_init(base + 8, zq_reader_sizeof()), nullptr) << "misaligned";
  EXPECT_EQ(zq_reader_init(base, zq_reader_sizeof()), reinterpret_cast<zq_reader*>(base));

  zq_entry e{};
  zq_archive a{};
  auto sink = [](void*, const void*, size_t) { return 0; };
  EXPECT_EQ(zq_reader_open_path(nullptr, "x"), -EINVAL);
  EXPECT_EQ(zq_reader_open_memory(nullptr, "x", 1), -EINVAL);
  EXPECT_EQ(zq_reader_next(nullptr, &e), -EINVAL);
  EXPECT_EQ(zq_reader_find(nullptr, "x", &e), -EINVAL);
  EXPECT_EQ(zq_reader_read(nullptr, &e, 0, sink, nullptr), -EINVAL);
  EXPECT_EQ(zq_reader_close(nullptr), -EINVAL);

  zq::reader r;
  EXPECT_EQ(zq_reader_close(r.get()), 0) << "nothing open";
  EXPECT_EQ(zq_reader_next(r.get(), &e), -EBADF);
  EXPECT_EQ(zq_reader_next_archive(r.get(), &a), -EBADF);
  EXPECT_EQ(zq_reader_archive(r.get(), &a), -EBADF);
  EXPECT_EQ(zq_reader_find(r.get(), "x", &e), -EBADF);
  EXPECT_EQ(zq_reader_read(r.get(), &e, 0, sink, nullptr), -EBADF);
  EXPECT_EQ(zq_reader_open_fd(r.get(), -1), -EBADF);
  EXPECT_EQ(zq_reader_open_memory(r.get(), nullptr, 5), -EINVAL);
  EXPECT_EQ(zq_reader_open_path(r.get(), std::string(5000, 'p').c_str()), -ENAMETOOLONG);

  // The path is taken exactly: no extension is appended.
  write_file(dir.file("noext"), layout().file);
  write_file(dir.file("other.zq"), layout().file);
  EXPECT_EQ(zq_reader_open_path(r.get(), dir.file("noext").c_str()), 0);
  EXPECT_EQ(zq_reader_open_path(r.get(), dir.file("other").c_str()), -ENOENT);

  // An entry that is not one of this file, or no sink at all: a record of
  // another file may name places that lie anywhere, past the end of this
  // one too, through every form.
  ArchiveFile file(layout().file, dir);
  const uint64_t size = layout().file.size();
  const struct {
    const char* what;
    void (*forge)(zq_entry&, uint64_t size);
  } forgeries[] = {
      {"another name", [](zq_entry& f, uint64_t) { f.name[0] = 'X'; }},
      {"another size", [](zq_entry& f, uint64_t) { ++f.original_size; }},
      {"a header offset elsewhere", [](zq_entry& f, uint64_t) { f.header_offset += 48; }},
      {"an archive offset elsewhere", [](zq_entry& f, uint64_t) { f.archive_offset += 1; }},
      {"a header offset past the end", [](zq_entry& f, uint64_t n) { f.header_offset = n + 100; }},
      {"a header that the end cuts", [](zq_entry& f, uint64_t n) { f.header_offset = n - 20; }},
      {"a header offset at the end", [](zq_entry& f, uint64_t n) { f.header_offset = n; }},
      {"the largest header offset", [](zq_entry& f, uint64_t) { f.header_offset = UINT64_MAX; }},
      {"a header offset beyond the seekable", [](zq_entry& f, uint64_t) { f.header_offset = uint64_t{1} << 63; }},
      {"a header offset on the archive header", [](zq_entry& f, uint64_t) { f.header_offset = f.archive_offset; }},
      {"an archive offset past the end", [](zq_entry& f, uint64_t n) { f.archive_offset = n + 5; }},
      {"the largest archive offset", [](zq_entry& f, uint64_t) { f.archive_offset = UINT64_MAX; }},
  };
  for (Form form : kEveryForm) {
    SCOPED_TRACE(form_name(form));
    ASSERT_EQ(file.open(r.get(), form), 0);
    ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
    EXPECT_EQ(zq_reader_read(r.get(), &e, 0, nullptr, nullptr), -EINVAL);
    for (const auto& f : forgeries) {
      SCOPED_TRACE(f.what);
      zq_entry forged = e;
      f.forge(forged, size);
      const Decoded d = read_entry(r.get(), forged);
      EXPECT_EQ(d.status, -EINVAL);
      EXPECT_EQ(zq_reader_error(r.get()), EINVAL);
      EXPECT_TRUE(d.bytes.empty());
    }
    EXPECT_EQ(read_entry(r.get(), e).status, 0) << "the reader is still usable";
    zq_reader_close(r.get());
  }
}

}  // namespace

namespace {

// The extra area of each entry stands at zq_entry_extra_offset: entries of
// both byte orders, with extra areas of several lengths and none, each
// followed by its data area.
TEST(EntryExtraOffset, GivesWhereEachEntrysExtraAreaStands) {
  const std::vector<Bytes> extras = {hex({0x31, 0x02, 0xAB, 0xCD, 0x33}), {}, hex({0x7F})};
  for (const uint8_t byte_order : {uint8_t{1}, uint8_t{0}}) {
    SCOPED_TRACE(byte_order != 0 ? "little-endian" : "big-endian");
    TestArchive archive;
    archive.byte_order = byte_order;
    for (size_t i = 0; i < extras.size(); ++i) {
      TestEntry entry = stored_entry("e" + std::to_string(i), bytes_of("data " + std::to_string(i)));
      entry.extra = extras[i];
      archive.entries.push_back(entry);
    }
    Bytes file = bytes_of("bytes before the archive");
    append(file, archive.bytes());
    zq::reader r;
    ASSERT_EQ(zq_reader_open_memory(r.get(), file.data(), file.size()), 0);
    zq_entry e{};
    for (size_t i = 0; i < extras.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
      ASSERT_EQ(e.extra_length, extras[i].size());
      const uint64_t at = zq_entry_extra_offset(&e);
      ASSERT_LE(at + e.extra_length + e.stored_size, file.size());
      EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at + e.extra_length)),
                extras[i]);
      EXPECT_EQ(Bytes(file.begin() + static_cast<ptrdiff_t>(at + e.extra_length),
                      file.begin() + static_cast<ptrdiff_t>(at + e.extra_length + e.stored_size)),
                bytes_of("data " + std::to_string(i)));
    }
  }
  // No entry, and a header offset no area can follow: UINT64_MAX, never a
  // figure that wrapped round.
  EXPECT_EQ(zq_entry_extra_offset(nullptr), UINT64_MAX);
  zq_entry far{};
  far.header_offset = UINT64_MAX - 47;
  EXPECT_EQ(zq_entry_extra_offset(&far), UINT64_MAX);
  far.header_offset = UINT64_MAX - 48;
  EXPECT_EQ(zq_entry_extra_offset(&far), UINT64_MAX);
}

}  // namespace
