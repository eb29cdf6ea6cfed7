// The reader's directory: finding archives, listing entries, selecting one
// by name, walking extra areas, verification and further archives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/archive_builder.h"
#include "support/library_state.h"
#include "zqwin32.h"

using namespace zqtest;

namespace {

// The library calls take no session argument, so the archive opened by INIT_ZQD is state shared by
// the whole process. Tests that loop over cases therefore end each round with END_ZQD or start it
// with reset_library, or a failed case would carry its session into the next.
class Directory : public LibraryTest {
 protected:

  // The default name already holds a dot, so INIT_ZQD opens the path as given. Loops reuse the
  // name, and each round replaces the previous archive.
  std::string put(const Bytes& bytes, const std::string& name = "a.zq") {
    std::string path = dir.file(name);
    write_file(path, bytes);
    return path;
  }

  TempDir dir;
};

// Names and contents differ in length (1, 2 and 3 data bytes), so a step that skips by the wrong
// size lands off the next header and shows up as a wrong name.
TestArchive three_entries() {
  TestArchive a;
  a.entries = {stored_entry("one", bytes_of("1")), stored_entry("two", bytes_of("22")),
               stored_entry("three", bytes_of("333"))};
  return a;
}

TEST_F(Directory, ListsEveryEntryThenReportsNoMore) {
  std::string path = put(three_entries().bytes());
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EntryInfo* e = GET_FN_ZQD();
  EXPECT_STREQ(e->name, "one");
  // GET_FN_ZQD peeks: it hands out the current entry without moving past it, so only NETX_ZQD
  // advances the listing.
  EXPECT_EQ(GET_FN_ZQD(), e);  // twice in a row: the same entry
  EXPECT_STREQ(GET_FN_ZQD()->name, "one");
  EXPECT_STREQ(NETX_ZQD()->name, "two");
  e = NETX_ZQD();
  EXPECT_STREQ(e->name, "three");
  EXPECT_EQ(e->original_size, 3u);
  EXPECT_EQ(e->stored_size, 3u);
  for (int i = 0; i < 3; ++i) {
    EntryInfo* none = NETX_ZQD();
    // The end of the list is told by a record with an empty name, not by a null pointer, and that
    // record is not the one that held the last entry. Asking again changes nothing: the error is
    // the same on each of the three calls.
    EXPECT_NE(none, e);
    EXPECT_EQ(none->name[0], '\0');
    EXPECT_EQ(WZQERR(), ZQ_ERR_NO_MORE);
  }
  EXPECT_EQ(END_ZQD(), 0);
}

TEST_F(Directory, SignatureScanFindsTheRealHeader) {
  struct Case {
    const char* what;
    Bytes prefix;
  };
  // With 65521 bytes a read, 200000 bytes put the real header in the fourth read. A mismatch after
  // 0x06 must still take the mismatching byte as a possible start, or the last 0x06 of the run
  // would hide the header behind it.
  Bytes big(200000, 0x06);  // a window of 0x06 bytes across buffer refills
  // The near misses part from the signature at different depths, one at its fifth byte and one
  // only after the B. The prefixes of zeros place the 15-byte header against the end of the first
  // read: 65518 leaves 3 bytes of it before the cut, 65511 leaves 10, and 65521 leaves none.
  Case cases[] = {
      {"no prefix", {}},
      {"near miss", {0x00, 0x06, 'M', 'I', 'R', 'X', 0x06, 'M', 'I', 'R', 'A', 'B', 0x00}},
      {"doubled first byte", {0x06}},
      {"long run of the first byte", big},
      // The scan reads 65521 bytes at a time: headers that straddle a read.
      {"signature cut by a read", Bytes(65521 - 3, 0x00)},
      {"header fields cut by a read", Bytes(65521 - 10, 0x00)},
      {"header just after a read", Bytes(65521, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_library();
    Bytes file = c.prefix;
    append(file, three_entries().bytes());
    std::string path = put(file);
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    EXPECT_STREQ(GET_FN_ZQD()->name, "one");
    EXPECT_EQ(END_ZQD(), 0);
  }
}

TEST_F(Directory, InitFailures) {
  TestArchive bad_version = three_entries();
  bad_version.format_version = 3;
  Bytes cut = three_entries().bytes();
  // The fixed header takes 15 bytes, so 14 drop just the second byte of the entry count.
  cut.resize(14);
  struct Case {
    const char* what;
    Bytes file;
    int code;
  };
  Case cases[] = {
      {"empty file", {}, ZQ_ERR_TRUNCATED},
      {"no signature", bytes_of("just some text without a header"), ZQ_ERR_TRUNCATED},
      {"header cut short", cut, ZQ_ERR_TRUNCATED},
      {"format version 3", bad_version.bytes(), ZQ_ERR_BAD_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = put(c.file);
    EXPECT_EQ(INIT_ZQD(path.c_str()), -1);
    EXPECT_EQ(WZQERR(), c.code);
    // A header that fails its checks still leaves the file open, so the caller owes an END_ZQD. A
    // file that could not be opened, as in the missing.zq case, leaves nothing to close and
    // END_ZQD fails with EBADF.
    EXPECT_EQ(END_ZQD(), 0);  // the archive stays open
  }
  EXPECT_EQ(INIT_ZQD(dir.file("missing.zq").c_str()), -1);
  EXPECT_EQ(WZQERR(), ENOENT);
  EXPECT_EQ(END_ZQD(), -1);
  EXPECT_EQ(WZQERR(), EBADF);
}

TEST_F(Directory, ArchivePathRules) {
  std::string sub = dir.file("old.dir");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  write_file(dir.file("arch.zq"), three_entries().bytes());
  // Stored without an extension and with no arch.zq beside it, so the open succeeds only if
  // nothing is appended. The dot in old.dir has to be enough to stop that.
  write_file(sub + "/arch", three_entries().bytes());
  EXPECT_EQ(INIT_ZQD(dir.file("arch").c_str()), 0) << "no dot: .zq appended";
  EXPECT_EQ(END_ZQD(), 0);
  EXPECT_EQ(INIT_ZQD((sub + "/arch").c_str()), 0) << "a dot in a directory counts";
  EXPECT_EQ(END_ZQD(), 0);

  // Pads the path to exactly 99 characters, 102 with the extension. The subtraction is unsigned,
  // so the temporary directory's own path may have at most 98 characters; it must also be free of
  // dots for the extension to be appended.
  std::string long_path = dir.path() + "/" + std::string(99 - dir.path().size() - 1, 'x');
  ASSERT_EQ(long_path.size(), 99u);
  EXPECT_EQ(INIT_ZQD(long_path.c_str()), -1) << "99 characters plus .zq do not fit";
  EXPECT_EQ(WZQERR(), ENAMETOOLONG);
}

TEST_F(Directory, NumbersFollowTheByteOrder) {
  for (uint8_t order : {0, 1}) {
    SCOPED_TRACE(int(order));
    reset_library();
    TestArchive a = three_entries();
    a.byte_order = order;
    // The declared size is far above the one data byte present. NETX_ZQD must still reach "two",
    // which shows that the step goes by the stored size.
    a.entries[0].original_size = 0x01020304;
    a.entries[0].line_length = 0x0A0B;
    std::string path = put(a.bytes());
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    EntryInfo* e = GET_FN_ZQD();
    EXPECT_EQ(e->original_size, 0x01020304u);
    EXPECT_EQ(e->line_length, 0x0A0B);
    EXPECT_STREQ(NETX_ZQD()->name, "two");
    END_ZQD();
  }
  // entry_count bytes 00 03: 3 entries big-endian, 768 little-endian.
  Bytes header = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, 4, 17, 17, 0, 0, 0, 0x00, 0x03};
  std::string path = put(header);
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  // There are no entries behind this header. Three steps use up a count of 3 and end in
  // ZQ_ERR_NO_MORE, while a count of 768 would still expect a header and report the end of the
  // file as ZQ_ERR_TRUNCATED.
  for (int i = 0; i < 3; ++i) NETX_ZQD();
  EXPECT_EQ(WZQERR(), ZQ_ERR_NO_MORE);
}

TEST_F(Directory, NamePresentation) {
  struct Case {
    std::string raw;
    int name_length;
    uint8_t ebcdic;
    uint8_t variant;
    std::string shown;
  };
  // Variant 17 shows names in lower case and variant 18 keeps their case. EBCDIC names are
  // translated first: C1 82 F1 is "Ab1", which variant 17 then turns into "ab1". A name_length of
  // -1 leaves the length to the builder; 200 writes a length beyond the 32-byte field.
  Case cases[] = {
      {"ReadMe.TXT", -1, 0, 17, "readme.txt"},
      {"ReadMe.TXT", -1, 0, 18, "ReadMe.TXT"},
      {"\xC1\x82\xF1", -1, 1, 17, "ab1"},
      {"\xC1\x82\xF1", -1, 1, 18, "Ab1"},
      {"\xC4\xE9", -1, 0, 17, "\xC4\xE9"},  // bytes above 0x7F stay
      {std::string(32, 'Q'), -1, 0, 17, std::string(32, 'q')},
      {std::string(32, 'n'), 200, 0, 17, std::string(32, 'n')},  // cut to 32
      {"", -1, 0, 17, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    reset_library();
    TestArchive a;
    a.ebcdic_names = c.ebcdic;
    a.variant = c.variant;
    TestEntry e = stored_entry(c.raw, bytes_of("x"));
    e.name_length = c.name_length;
    a.entries = {e};
    std::string path = put(a.bytes());
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    EXPECT_EQ(std::string(GET_FN_ZQD()->name), c.shown);
    // Selection compares with the name as shown, not with the raw bytes, so a name taken from the
    // listing can be passed straight back. This holds for the empty name too.
    EXPECT_EQ(HDR_ZQD(c.shown.c_str(), 0), 0);
    END_ZQD();
  }
}

TEST_F(Directory, SelectionByName) {
  std::string path = put(three_entries().bytes());
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EXPECT_EQ(HDR_ZQD("three", 0), 0) << "later entries are found past earlier ones";
  EXPECT_EQ(FLS_ZQD(), -1) << "nothing was decoded, so the CRC differs";
  EXPECT_EQ(WZQERR(), ZQ_ERR_CRC);
  END_ZQD();

  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EXPECT_EQ(HDR_ZQD("ONE", 0), -1) << "names are compared case-sensitively";
  EXPECT_EQ(WZQERR(), ZQ_ERR_NOT_FOUND);
  END_ZQD();

  TestArchive empty;
  empty.entry_count = 0;
  path = put(empty.bytes(), "empty.zq");
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  // An empty name may match a real entry that has one, but not the blank record that stands for
  // "no entry".
  EXPECT_EQ(HDR_ZQD("", 0), -1);
  EXPECT_EQ(WZQERR(), ZQ_ERR_NOT_FOUND);
}

// Each entry in file order: HDR_ZQD, FLS_ZQD, next name. Only empty entries
// pass the CRC check without decoding, so the entries here are empty.
TEST_F(Directory, VerifyMovesToTheNextHeaderWhateverNoVerifySays) {
  for (uint8_t no_verify : {0, 1}) {
    SCOPED_TRACE(int(no_verify));
    reset_library();
    TestArchive a;
    a.no_verify = no_verify;
    TestEntry bad = stored_entry("bad", bytes_of("abc"));
    bad.crc = 0x1234;
    // The middle entry has three data bytes that are not decoded here. FLS_ZQD has to pass over
    // them, after a failed check as well, for "e3" to be found.
    a.entries = {stored_entry("e1", {}), bad, stored_entry("e3", {})};
    std::string path = put(a.bytes());
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    EXPECT_EQ(HDR_ZQD("e1", 0), 0);
    EXPECT_EQ(FLS_ZQD(), 0);
    EXPECT_EQ(HDR_ZQD("bad", 0), 0);
    EXPECT_EQ(FLS_ZQD(), no_verify ? 0 : -1);
    EXPECT_EQ(HDR_ZQD("e3", 0), 0);
    EXPECT_EQ(FLS_ZQD(), 0);
    END_ZQD();
  }
}

TEST_F(Directory, ExtraAreaWalk) {
  struct Case {
    const char* what;
    uint8_t level;
    uint8_t variant;
    Bytes extra;
    int code;  // 0: selected
  };
  // A writer level of 16 leaves the area unread, so its 9s do no harm; at level 17 tags are walked
  // and a 9 in tag position is refused. Bytes that belong to a tag are not tags themselves: the 12
  // bytes after 50 include 8, 9 and 12 and pass. Variant 19 takes the first six bytes as a
  // descriptor, but only if there are six: with five the walk starts at the first byte and meets
  // the 9.
  Case cases[] = {
      {"opaque area with a 9", 16, 17, {9, 9, 9}, 0},
      {"length tag cut short", 17, 17, [] { Bytes b = {49, 200}; b.resize(12, 0); return b; }(), 0},
      {"tag 8 with 2 bytes", 17, 17, {8, 1, 2}, ZQ_ERR_TAG8},
      {"51, 144, 50 with 12 bytes", 17, 17, {51, 144, 50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0},
      {"60 then 9", 17, 17, {60, 9}, 0},
      {"tag 8 then 9", 17, 17, {8, 1, 2, 3, 4, 9}, ZQ_ERR_TAG_REFUSED},
      {"tag 12", 17, 17, {52, 1, 0, 12}, ZQ_ERR_TAG_REFUSED},
      {"variant 19, 5 bytes: no descriptor", 17, 19, {51, 51, 51, 51, 9}, ZQ_ERR_TAG_REFUSED},
      {"variant 19 descriptor then 51", 17, 19, {9, 0x40, 9, 9, 9, 9, 51}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_library();
    TestArchive a;
    a.writer_level = c.level;
    a.variant = c.variant;
    TestEntry e = stored_entry("e", {});
    e.extra = c.extra;
    a.entries = {e, stored_entry("next", {})};
    std::string path = put(a.bytes());
    ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
    EXPECT_EQ(HDR_ZQD("e", 0), c.code ? -1 : 0);
    if (c.code) {
      EXPECT_EQ(WZQERR(), c.code);
    } else {
      EXPECT_EQ(FLS_ZQD(), 0);
      EXPECT_EQ(HDR_ZQD("next", 0), 0) << "the walk left the file at the data area";
    }
    END_ZQD();
  }
}

TEST_F(Directory, ShortExtraAreaIsTruncation) {
  TestArchive a;
  TestEntry e = stored_entry("e", {});
  e.extra = {51, 51};
  // Declares 40 bytes where the file ends after 2.
  e.extra_length = 40;
  a.entries = {e};
  std::string path = put(a.bytes());
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EXPECT_EQ(HDR_ZQD("e", 0), -1);
  EXPECT_EQ(WZQERR(), ZQ_ERR_TRUNCATED);
}

TEST_F(Directory, FurtherArchivesInOneFile) {
  TestArchive second;
  second.byte_order = 0;
  second.entries = {stored_entry("x", bytes_of("xx")), stored_entry("y", bytes_of("yy"))};
  TestArchive empty;
  Bytes file = three_entries().bytes();
  append(file, bytes_of("junk between archives"));
  append(file, empty.bytes());
  append(file, second.bytes());
  append(file, bytes_of("trailing bytes without a signature"));
  std::string path = put(file);

  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  GET_FN_ZQD();
  NETX_ZQD();
  NETX_ZQD();
  EXPECT_EQ(NEXT_HDR_ZQD(), 0) << "the empty archive";
  EXPECT_FLOAT_EQ(WREDUCAO(), 0.0f);
  // No listing call is needed between two archives when the current one has no entries.
  EXPECT_EQ(NEXT_HDR_ZQD(), 0) << "an archive without entries is passed over";
  EXPECT_STREQ(GET_FN_ZQD()->name, "x");
  EXPECT_STREQ(NETX_ZQD()->name, "y");
  EXPECT_EQ(NEXT_HDR_ZQD(), -1);
  // Running out of file here means there is no further archive, whereas INIT_ZQD reports a file
  // without any signature as ZQ_ERR_TRUNCATED.
  EXPECT_EQ(WZQERR(), ZQ_ERR_NO_MORE);
}

// Only the end of the file means "no further archive": a read or a seek
// that fails on the way reports its errno, and a later scan still finds the
// archive it could not see.
TEST_F(Directory, FailedScanForAFurtherArchiveIsNotTheEnd) {
  TestArchive second;
  second.entries = {stored_entry("x", bytes_of("xx"))};
  Bytes file = three_entries().bytes();
  append(file, Bytes(100000, 0x06));  // refills on the way to the second archive
  append(file, second.bytes());
  std::string path = put(file);
  for (Op op : {Op::read, Op::seek}) {
    for (int call : {1, 2}) {
      SCOPED_TRACE(testing::Message() << (op == Op::read ? "read " : "seek ") << call);
      ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
      GET_FN_ZQD();
      NETX_ZQD();
      NETX_ZQD();
      {
        // The inner block confines the injected failure to one scan. The retry after it must start
        // from a position that still lies before the second archive, wherever the first attempt
        // broke off.
        FailingFileOps failing(op, EIO, call);
        EXPECT_EQ(NEXT_HDR_ZQD(), -1);
        EXPECT_EQ(WZQERR(), EIO);
      }
      EXPECT_EQ(NEXT_HDR_ZQD(), 0);
      EXPECT_STREQ(GET_FN_ZQD()->name, "x");
      EXPECT_EQ(NEXT_HDR_ZQD(), -1);
      EXPECT_EQ(WZQERR(), ZQ_ERR_NO_MORE);
      END_ZQD();
    }
  }
}

TEST_F(Directory, ShortHeaderAtEndOfFile) {
  TestArchive a = three_entries();
  // The count promises two entries more than the file holds, so the fourth step tries to read a
  // header and meets the end of the file. This is truncation, not the regular end of the list.
  a.entry_count = 5;
  std::string path = put(a.bytes());
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  GET_FN_ZQD();
  NETX_ZQD();
  NETX_ZQD();
  EntryInfo* e = NETX_ZQD();
  EXPECT_EQ(e->name[0], '\0');
  EXPECT_EQ(WZQERR(), ZQ_ERR_TRUNCATED);
}

TEST_F(Directory, ClosedSessionTouchesNoFile) {
  EXPECT_EQ(GET_FN_ZQD()->name[0], '\0');
  EXPECT_EQ(WZQERR(), EBADF);
  EXPECT_EQ(HDR_ZQD("x", 0), -1);
  EXPECT_EQ(FLS_ZQD(), -1);
  EXPECT_EQ(NEXT_HDR_ZQD(), -1);
  EXPECT_EQ(WZQERR(), EBADF);

  // A second INIT_ZQD closes the archive the first one left open.
  std::string path = put(three_entries().bytes());
  // Used only as a counter: with error 0 and call 0 no close fails. The count is read before
  // END_ZQD, which closes the second archive itself.
  FailingFileOps counting(Op::close, 0, 0);
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  EXPECT_EQ(counting.calls(), 1);
  EXPECT_EQ(END_ZQD(), 0);
  EXPECT_EQ(END_ZQD(), -1);
  EXPECT_EQ(WZQERR(), EBADF);
}

TEST_F(Directory, FileLayerFailuresKeepTheirErrno) {
  std::string path = put(three_entries().bytes());
  {
    FailingFileOps failing(Op::open_read, EACCES);
    EXPECT_EQ(INIT_ZQD(path.c_str()), -1);
    EXPECT_EQ(WZQERR(), EACCES);
  }
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  {
    FailingFileOps failing(Op::read, EIO);
    EXPECT_EQ(GET_FN_ZQD()->name[0], '\0');
    EXPECT_EQ(WZQERR(), EIO);
  }
  {
    // GET_FN_ZQD reads the 48-byte header and then seeks back, which is what lets it return the
    // same entry twice. When that seek fails, the next call reads from behind the header and no
    // longer sees "one".
    FailingFileOps failing(Op::seek, EIO, 2);  // the seek back to the header
    EXPECT_EQ(GET_FN_ZQD()->name[0], '\0');
    EXPECT_EQ(WZQERR(), EIO);
  }
  EXPECT_STRNE(GET_FN_ZQD()->name, "one") << "the position stays after the 48 bytes";
  EXPECT_EQ(END_ZQD(), 0);
}

TEST_F(Directory, LastErrorSurvivesSuccess) {
  EXPECT_EQ(WZQERR(), 0);
  EXPECT_FLOAT_EQ(WREDUCAO(), 0.0f);
  std::string path = put(three_entries().bytes());
  EXPECT_EQ(INIT_ZQD(dir.file("nothing-here.zq").c_str()), -1);
  ASSERT_EQ(INIT_ZQD(path.c_str()), 0);
  GET_FN_ZQD();
  // Successful calls do not clear the last error, so WZQERR tells something about a call only
  // after that call has reported failure.
  EXPECT_EQ(WZQERR(), ENOENT);
}

}  // namespace
