// The handle API's reader over an I/O that cannot seek (a pipe, a socket,
// callbacks without seek): one forward pass gives what a reader that seeks
// gives, a file cut anywhere is reported as the same reader reports it,
// and what needs to go back further than the reader holds is refused with
// ESPIPE without harm to the walk. Also the data area's end: an entry whose
// data area the file cuts short is reported, by the handle API and by the
// exports, also where every byte of it was delivered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/decode_run.h"
#include "support/handle_io.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zq.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

// Where the parts of the fixture stand.
struct Span {
  uint64_t archive_offset;
  uint64_t end;  // after its last entry's data area
  std::vector<uint64_t> headers;
  std::vector<uint64_t> data_ends;
};

// Two archives with bytes before, between and after them. The first holds a
// method-18 entry, a stored entry longer than what a forward reader holds
// for going back, an empty one and a method-16 one; the second, one entry.
struct Fixture {
  Bytes file;
  std::vector<Span> archives;
  std::vector<Bytes> contents;  // in file order
};

Fixture two_archives() {
  Fixture f;
  f.file = bytes_of("leading bytes");
  const std::vector<std::vector<std::pair<uint8_t, Bytes>>> parts = {
      {{18, sample_text(3000)}, {0, sample_binary(6000, 3)}, {0, {}}, {16, sample_text(700)}},
      {{18, bytes_of("the second archive's entry")}},
  };
  for (size_t a = 0; a < parts.size(); ++a) {
    TestArchive archive;
    for (size_t k = 0; k < parts[a].size(); ++k) {
      archive.entries.push_back(
          encoded_entry("e" + std::to_string(a) + std::to_string(k), parts[a][k].first, parts[a][k].second));
      f.contents.push_back(parts[a][k].second);
    }
    Span span{f.file.size(), 0, {}, {}};
    append(f.file, header_bytes(archive));
    for (const TestEntry& e : archive.entries) {
      span.headers.push_back(f.file.size());
      append(f.file, entry_bytes(e, true));
      span.data_ends.push_back(f.file.size());
    }
    span.end = f.file.size();
    f.archives.push_back(span);
    append(f.file, bytes_of(a == 0 ? "between the archives" : "trailing bytes"));
  }
  return f;
}

const Fixture& fixture() {
  static const Fixture f = two_archives();
  return f;
}

// An I/O with read alone, over bytes, handing out at most max_read bytes a
// read.
struct Stream {
  CallbackFile file;
  explicit Stream(const Bytes& bytes, size_t max_read = SIZE_MAX) {
    file.data = bytes;
    file.max_read = max_read;
  }
  zq_io io() {
    zq_io io = file.io();
    io.seek = nullptr;
    return io;
  }
};

// What a reader made of a file: for each entry given, its name and the
// result of reading it (with its bytes when they verified), then the
// result that ended the walk.
struct Trace {
  int open = 0;
  std::vector<std::string> names;
  std::vector<int> reads;
  std::vector<Bytes> bytes;
  int end = 0;
  bool operator==(const Trace&) const = default;
};

Trace trace(zq_reader* r, int open) {
  Trace t;
  t.open = open;
  if (open != 0) return t;
  zq_entry e{};
  while ((t.end = zq_reader_next(r, &e)) == 1) {
    t.names.push_back(e.name);
    const Decoded d = read_entry(r, e);
    t.reads.push_back(d.status);
    t.bytes.push_back(d.status == 0 ? d.bytes : Bytes{});
  }
  return t;
}

Trace forward_trace(const Bytes& bytes, size_t max_read) {
  Stream s(bytes, max_read);
  const zq_io io = s.io();
  zq::reader r;
  return trace(r.get(), zq_reader_open_io(r.get(), &io));
}

Trace seeking_trace(const Bytes& bytes) {
  zq::reader r;
  return trace(r.get(), zq_reader_open_memory(r.get(), bytes.data(), bytes.size()));
}

bool has(const std::vector<int>& results, int code) {
  for (int x : results) {
    if (x == code) return true;
  }
  return false;
}

TEST(ForwardReader, OnePassGivesWhatASeekingReaderGives) {
  const Fixture& f = fixture();
  const Trace want = seeking_trace(f.file);
  ASSERT_EQ(want.end, 0);
  ASSERT_EQ(want.bytes, f.contents);
  // Reads of one byte, of an odd count, and of anything asked.
  for (size_t max_read : {size_t{1}, size_t{1013}, SIZE_MAX}) {
    SCOPED_TRACE(max_read);
    EXPECT_EQ(forward_trace(f.file, max_read), want);
  }
}

// Every boundary of the fixture and a few bytes around it, and points
// spread between them.
std::vector<uint64_t> cut_points(const Fixture& f) {
  std::vector<uint64_t> marks;
  for (const Span& s : f.archives) {
    marks.push_back(s.archive_offset);
    marks.push_back(s.archive_offset + kArchiveHeader);
    for (size_t k = 0; k < s.headers.size(); ++k) {
      marks.push_back(s.headers[k] + kEntryHeader);
      marks.push_back(s.data_ends[k]);
    }
  }
  std::vector<uint64_t> cuts;
  for (uint64_t m : marks) {
    for (uint64_t c = m < 3 ? 0 : m - 3; c <= m + 3; ++c) cuts.push_back(c);
  }
  for (uint64_t c = 0; c < f.file.size(); c += 89) cuts.push_back(c);
  return cuts;
}

// A stream that ends early, at every cut point: the forward reader gives
// exactly what the seeking reader gives on the cut file, and that is what
// the cut allows: every entry that stands whole reads back, and the cut is
// reported as a truncation whenever it falls inside an archive's entries.
TEST(ForwardReader, AStreamThatEndsEarlyIsReportedAtEveryCut) {
  const Fixture& f = fixture();
  for (uint64_t cut : cut_points(f)) {
    if (cut >= f.file.size()) continue;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes part(f.file.begin(), f.file.begin() + static_cast<long>(cut));
    const Trace seeking = seeking_trace(part);
    ASSERT_EQ(forward_trace(part, 997), seeking);

    if (cut < f.archives[0].archive_offset + kArchiveHeader) {
      EXPECT_EQ(seeking.open, -ZQ_ERR_NO_ARCHIVE);
      continue;
    }
    ASSERT_EQ(seeking.open, 0);
    bool inside = false;
    size_t whole = 0;
    for (const Span& s : f.archives) {
      if (cut >= s.archive_offset + kArchiveHeader && cut < s.end) inside = true;
      for (uint64_t end : s.data_ends) whole += end <= cut ? 1 : 0;
    }
    std::vector<int> results = seeking.reads;
    results.push_back(seeking.end);
    EXPECT_EQ(has(results, -ZQ_ERR_TRUNCATED), inside);
    EXPECT_FALSE(has(results, -ZQ_ERR_CRC) || has(results, -ZQ_ERR_SIZE) || has(results, -ZQ_ERR_BAD_CODE));
    ASSERT_GE(seeking.reads.size(), whole);
    for (size_t k = 0; k < whole; ++k) {
      EXPECT_EQ(seeking.reads[k], 0) << seeking.names[k];
      EXPECT_EQ(seeking.bytes[k], f.contents[k]) << seeking.names[k];
    }
    for (size_t k = whole; k < seeking.reads.size(); ++k) EXPECT_EQ(seeking.reads[k], -ZQ_ERR_TRUNCATED);
  }
}

// Going back further than the reader holds is refused, and the walk goes on
// as if it had not been asked.
TEST(ForwardReader, WhatNeedsToGoBackGivesEspipeAndTheWalkGoesOn) {
  const Fixture& f = fixture();
  Stream s(f.file);
  const zq_io io = s.io();
  zq::reader r;
  ASSERT_EQ(zq_reader_open_io(r.get(), &io), 0);

  // Lookup from the start, before the walk has moved.
  zq_entry found{};
  ASSERT_EQ(zq_reader_find(r.get(), "e01", &found), 1);
  EXPECT_EQ(found.header_offset, f.archives[0].headers[1]);
  zq_entry e02{};
  ASSERT_EQ(zq_reader_next(r.get(), &e02), 1);
  EXPECT_STREQ(e02.name, "e02");
  // e01's 6000 bytes lie between: its header is out of reach, and so is the
  // start of the file.
  EXPECT_EQ(read_entry(r.get(), found).status, -ESPIPE);
  EXPECT_EQ(zq_reader_error(r.get()), ESPIPE);
  zq_entry again{};
  EXPECT_EQ(zq_reader_find(r.get(), "e00", &again), -ESPIPE);
  // The entry just given still reads, and the walk goes on after it.
  EXPECT_EQ(read_entry(r.get(), e02).status, 0);
  int status = 1;
  const std::vector<zq_entry> rest = walk(r.get(), &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_STREQ(rest[0].name, "e03");
  EXPECT_STREQ(rest[1].name, "e10");
  EXPECT_EQ(read_entry(r.get(), rest[1]).bytes, f.contents[4]);
  EXPECT_EQ(read_entry(r.get(), rest[0]).status, -ESPIPE) << "behind the second archive's entry";
}

TEST(ForwardReader, ArchivesAloneAndLongJunkAreWalkedForward) {
  const Fixture& f = fixture();
  Bytes file = f.file;
  // A long run of bytes without a signature between the two archives: the
  // scan for the next archive reads through it in bounded steps.
  file.insert(file.begin() + static_cast<long>(f.archives[1].archive_offset), 1 << 20, 0);
  Stream s(file);
  const zq_io io = s.io();
  zq::reader r;
  ASSERT_EQ(zq_reader_open_io(r.get(), &io), 0);
  zq_archive a{};
  ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
  EXPECT_EQ(a.entry_count, 4);
  ASSERT_EQ(zq_reader_next_archive(r.get(), &a), 1);
  EXPECT_EQ(a.offset, f.archives[1].archive_offset + (1 << 20));
  zq_entry e{};
  ASSERT_EQ(zq_reader_next(r.get(), &e), 1);
  EXPECT_EQ(read_entry(r.get(), e).bytes, f.contents[4]);
  EXPECT_EQ(zq_reader_next_archive(r.get(), &a), 0);
  EXPECT_EQ(zq_reader_close(r.get()), 0);
  EXPECT_EQ(s.file.closes, 1);
}

TEST(ForwardReader, ADescriptorThatCannotSeekIsReadForward) {
  const Fixture& f = fixture();
  ASSERT_LT(f.file.size(), 65536u) << "the whole file fits in the pipe";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], f.file.data(), f.file.size()), static_cast<ssize_t>(f.file.size()));
  close(ends[1]);
  zq::reader r;
  ASSERT_EQ(zq_reader_open_fd(r.get(), ends[0]), 0);
  Trace t = trace(r.get(), 0);
  EXPECT_EQ(t.end, 0);
  EXPECT_EQ(t.bytes, f.contents);
  EXPECT_EQ(zq_reader_close(r.get()), 0);
  EXPECT_EQ(close(ends[0]), 0) << "the reader leaves the descriptor open";
}

TEST(ForwardReader, InputWithoutAnArchiveEndsWithNoArchive) {
  Stream zeros(Bytes(8 << 20, 0), 65536);
  const zq_io io = zeros.io();
  zq::reader r;
  EXPECT_EQ(zq_reader_open_io(r.get(), &io), -ZQ_ERR_NO_ARCHIVE);
  EXPECT_EQ(zeros.file.position, zeros.file.data.size()) << "read to its end";
}

// An archive whose data area the file cuts short, by a byte or a few: its
// entries may still deliver every byte, but the archive is damaged.
struct Cut {
  const char* what;
  bool text;  // method 18 (padding at the end), else stored
  size_t bytes;
  bool delivers;  // the cut leaves every byte of the entry to be decoded
};
constexpr Cut kCuts[] = {
    {"method 18 by 1", true, 1, true},   {"method 18 by 2", true, 2, true}, {"method 18 by 3", true, 3, true},
    {"method 18 by 40", true, 40, false}, {"stored by 1", false, 1, false},
};

Bytes written(bool text) {
  const Bytes data = text ? sample_text(20000) : random_bytes(3000, 9);
  return written_in_memory({{"first", data}, {"entry", data}});
}

TEST(DataArea, ACutAreaIsReportedByEveryFormAndOverAStream) {
  TempDir dir;
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.what);
    Bytes file = written(c.text);
    const Trace whole = seeking_trace(file);
    ASSERT_EQ(whole.end, 0);
    ASSERT_EQ(whole.reads, (std::vector<int>{0, 0}));
    file.resize(file.size() - c.bytes);
    ArchiveFile archive(file, dir);
    for (Form form : kEveryForm) {
      SCOPED_TRACE(form_name(form));
      zq::reader r;
      ASSERT_EQ(archive.open(r.get(), form), 0);
      zq_entry first{}, last{};
      ASSERT_EQ(zq_reader_next(r.get(), &first), 1);
      ASSERT_EQ(zq_reader_next(r.get(), &last), 1);
      EXPECT_EQ(read_entry(r.get(), last).status, -ZQ_ERR_TRUNCATED);
      EXPECT_EQ(read_entry(r.get(), first).status, 0);
      EXPECT_EQ(last.method, c.text ? 18 : 0);
      // The walk reports it too, read or not.
      zq_entry none{};
      EXPECT_EQ(zq_reader_next(r.get(), &none), -ZQ_ERR_TRUNCATED);
    }
    const Trace stream = forward_trace(file, 4096);
    EXPECT_EQ(stream.reads, (std::vector<int>{0, -ZQ_ERR_TRUNCATED}));
    EXPECT_EQ(stream.end, -ZQ_ERR_TRUNCATED);
  }
}

// The exports report a cut data area at FLS_ZQD, which leaves the archive
// where it would stand; on the whole archive nothing changes.
TEST(DataArea, TheExportsReportACutAreaAtTheVerify) {
  TempDir dir;
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.what);
    Bytes file = written(c.text);
    write_file(dir.file("whole.zq"), file);
    const Extraction whole = extract(dir.file("whole.zq"), "entry");
    EXPECT_EQ(whole.verify, 0);
    file.resize(file.size() - c.bytes);
    write_file(dir.file("cut.zq"), file);
    const Extraction first = extract(dir.file("cut.zq"), "first");
    EXPECT_EQ(first.verify, 0);
    const Extraction cut = extract(dir.file("cut.zq"), "entry");
    if (c.delivers) {
      EXPECT_EQ(cut.decode, 0);
      EXPECT_EQ(cut.got.bytes.size(), sample_text(20000).size());
      EXPECT_EQ(cut.verify, -1);
      EXPECT_EQ(cut.verify_error, ZQ_ERR_TRUNCATED);
    } else {
      EXPECT_EQ(cut.decode, -1);
      EXPECT_EQ(cut.decode_error, ZQ_ERR_TRUNCATED);
    }
  }
}

// A cut data area behind a stream with a wrong CRC: the cut is what the
// handle API's reading and the exports' verify both tell, before the CRC.
TEST(DataArea, TheCutIsToldBeforeTheCrcByTheReaderAndTheExports) {
  TempDir dir;
  const Bytes text = sample_text(5000);
  TestArchive archive;
  TestEntry e = coded_entry("entry", 18, text, encode18(text));
  e.stored_size = static_cast<int64_t>(e.data.size()) + 1;
  e.crc ^= 0x0100;
  archive.entries.push_back(e);
  write_file(dir.file("cut.zq"), archive.bytes());
  zq::reader r;
  ASSERT_EQ(zq_reader_open_path(r.get(), dir.file("cut.zq").c_str()), 0);
  zq_entry entry{};
  ASSERT_EQ(zq_reader_next(r.get(), &entry), 1);
  EXPECT_EQ(read_entry(r.get(), entry).status, -ZQ_ERR_TRUNCATED);
  const Extraction legacy = extract(dir.file("cut.zq"), "entry");
  EXPECT_EQ(legacy.decode, 0);
  EXPECT_EQ(legacy.verify, -1);
  EXPECT_EQ(legacy.verify_error, ZQ_ERR_TRUNCATED);
}

// The probe of the verify leaves the file where it always stood: at the
// next-header position of the header read last, here the one NETX_ZQD read
// after the selected entry was decoded, so the next header read is the
// third entry's.
TEST(DataArea, TheProbeOfTheVerifyMovesNothing) {
  TempDir dir;
  // Padding of more than a read after the end code: decoding leaves it
  // unread, so the verify probes.
  TestArchive archive;
  for (const char* name : {"a", "b", "c"}) {
    TestEntry e = encoded_entry(name, 18, sample_text(5000));
    append(e.data, Bytes(5000, 0));
    archive.entries.push_back(e);
  }
  write_file(dir.file("three.zq"), archive.bytes());
  ASSERT_EQ(INIT_ZQD(dir.file("three.zq").c_str()), 0);
  ASSERT_EQ(HDR_ZQD("a", 0), 0);
  ASSERT_EQ(DO_ZQD(keep_byte), 0);
  EXPECT_STREQ(NETX_ZQD()->name, "b");
  EXPECT_EQ(FLS_ZQD(), 0);
  EXPECT_STREQ(GET_FN_ZQD()->name, "c");
  EXPECT_EQ(END_ZQD(), 0);
}

}  // namespace
