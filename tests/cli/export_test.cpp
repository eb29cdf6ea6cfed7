// zq export: what the system's tar and Python's zipfile read from what it
// writes, byte for byte; the manifest's fields against the archive; the
// names refused before anything is written; an entry that fails its check
// leaving no file behind; conversions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export_tools.h"
#include "zq.h"
#include "zq_runner.h"

namespace {

using zqcli::read_text;
using zqcli::shell;
using zqcli::text_of;
using zqcli::write_text;
using zqcli::zq;
using zqtest::Bytes;

// One file of the fixture's archive: name is at once the file in dir_, the argument given to zq
// create and the entry expected back.
struct Sample {
  std::string name;
  std::string content;
};

// The list is built afresh for SetUp and for each comparison, so its generators must give the same
// bytes for the same arguments. The length 7 given for bytes.bin is needed: without it the string
// would end at its leading NUL byte.
std::vector<Sample> samples() {
  return {
      {"notes.txt", "first line\nsecond line\n\nlast line without newline"},
      {"noise.bin", text_of(zqcli::noise(70000, 3))},  // stored: grows under LZW
      {"empty", ""},
      {"large.txt", zqcli::lines(300000)},  // many decoder blocks
      {"bytes.bin", std::string("\0\x01\xff\x80\r\n\x1a", 7)},
  };
}

// Each test starts from a directory of its own holding the sample files, a.zq made from them, and
// an empty out/. Exports are unpacked into out/, not beside the samples, since there the originals
// would pass for extracted files.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps GoogleTest from running the test's body, so the
    // tests may take a.zq for granted.
    ZQ_REQUIRE_EXPORT();
    std::vector<std::string> args = {"create", "a.zq"};
    for (const Sample& s : samples()) {
      write_text(dir_.file(s.name), s.content);
      args.push_back(s.name);
    }
    const zqcli::Run created = zq(args, dir_.path());
    ASSERT_EQ(created.status, 0) << created.err;
    mkdir(dir_.file("out").c_str(), 0755);
  }

  // Every sample, and nothing else but the manifest, in out/.
  void expect_samples_in_out(const std::string& label) {
    // The manifest is expected among the files because export adds it by default; a test that
    // passes --no-manifest cannot use this helper.
    std::vector<std::string> expected = {"zq-manifest.json"};
    for (const Sample& s : samples()) {
      EXPECT_EQ(read_text(dir_.file("out/" + s.name)), s.content) << label << ": " << s.name;
      expected.push_back(s.name);
    }
    // The vectors are compared element by element, so expected has to be in the sorted order that
    // names_in is relied on to give.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zqcli::names_in(dir_.file("out")), expected) << label;
  }

  zqtest::TempDir dir_;
};

// The same archive is exported once for each extension. tar gets no option naming the compression,
// so it must recognise the format from the file zq wrote.
TEST_F(Export, TarReadsEveryCompressionByteForByte) {
  ZQ_REQUIRE_PROGRAM("tar");
  struct Case {
    const char* out;
    const char* needs;  // the program tar calls to decompress it
  };
  for (const Case& c : {Case{"a.tar", "tar"}, Case{"a.tar.gz", "gzip"}, Case{"a.tgz", "gzip"},
                        Case{"a.tar.xz", "xz"}, Case{"a.tar.zst", "zstd"}}) {
    // A missing decompressor drops its own case only; the other formats are still checked.
    if (!zqcli::have_program(c.needs)) continue;
    const zqcli::Run run = zq({"export", "a.zq", c.out}, dir_.path());
    ASSERT_EQ(run.status, 0) << c.out << ": " << run.err;
    EXPECT_EQ(run.err, "");
    // Clears what the previous case extracted, so that leftovers cannot stand in for files this
    // export failed to deliver. With -f the first round, where out/ is still empty, is no error.
    shell(dir_.path(), "rm -f out/*");
    ASSERT_EQ(shell(dir_.path(), std::string("tar -xf ") + c.out + " -C out"), 0) << c.out;
    expect_samples_in_out(c.out);
  }
}

TEST_F(Export, StandardOutputIsATarOrTheFormatAsked) {
  ZQ_REQUIRE_PROGRAM("tar");
  // The shell reports the status of the last command in a pipe, here tar's. A failure of zq itself
  // shows only through tar's complaint or through the comparison of the samples that follows.
  ASSERT_EQ(shell(dir_.path(), std::string(ZQ_EXE) + " export a.zq - | tar -xf - -C out"), 0);
  expect_samples_in_out("-");
  shell(dir_.path(), "rm -f out/*");
  // A plain return, not a skip: the uncompressed half of the test has already run and its result
  // should count.
  if (!zqcli::have_program("gzip")) return;
  // The file name "-" has no extension to choose a format, so --format does. gzip unpacks in a
  // step of its own, so the check does not hang on tar detecting compression in a pipe.
  ASSERT_EQ(shell(dir_.path(), std::string(ZQ_EXE) + " export --format=tar.gz a.zq - | gzip -dc | tar -xf - -C out"), 0);
  expect_samples_in_out("--format=tar.gz -");
}

TEST_F(Export, PythonZipfileReadsTheZipByteForByte) {
  ZQ_REQUIRE_PROGRAM("python3");
  const zqcli::Run run = zq({"export", "a.zq", "a.zip"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // testzip() checks every member's CRC-32; then each member is written out.
  write_text(dir_.file("unzip.py"),
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "assert z.testzip() is None\n"
             "for info in z.infolist():\n"
             "    open('out/' + info.filename, 'wb').write(z.read(info))\n");
  // shell changes to dir_ first, so the script's relative out/ is the fixture's. A failed assert
  // in the script makes Python exit non-zero and stops the test here.
  ASSERT_EQ(shell(dir_.path(), "python3 unzip.py a.zip"), 0);
  expect_samples_in_out("zip");
}

TEST_F(Export, FormatComesFromTheOptionOrTheExtension) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // Text that standard error must contain. An empty string is found in any text, so for the
    // cases that succeed only the status is really checked.
    const char* message;
  };
  const Case cases[] = {
      {{"export", "a.zq", "a.data"}, 2, "its extension names no format export writes"},
      {{"export", "--format=rar", "a.zq", "a.tar"}, 2, "unknown format 'rar'"},
      {{"export", "--format=zip", "a.zq", "a.data"}, 0, ""},
      {{"export", "a.zq", "A.ZIP"}, 0, ""},
  };
  // The rar case shows that the option outranks the extension: a.tar would be a valid choice, yet
  // the unknown format is still refused. A.ZIP shows that the extension's case does not matter.
  for (const Case& c : cases) {
    const zqcli::Run run = zq(c.args, dir_.path());
    EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Both zips are zips: the local header's signature.
  EXPECT_EQ(read_text(dir_.file("a.data")).substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(read_text(dir_.file("A.ZIP")).substr(0, 4), "PK\x03\x04");
}

// Runs in three steps on the same directory: refused without -f, replaced with it, then refused
// even with it when the output is the archive. The middle step depends on the "keep me" file the
// first one left alone.
TEST_F(Export, AnExistingFileIsReplacedOnlyWithForceAndNeverTheArchive) {
  write_text(dir_.file("a.tar"), "keep me");
  zqcli::Run run = zq({"export", "a.zq", "a.tar"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not overwritten (use -f to replace it)"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir_.file("a.tar")), "keep me");
  run = zq({"export", "-f", "a.zq", "a.tar"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(read_text(dir_.file("a.tar")), "keep me");
  // The archive itself, even under a name that chooses a format.
  ASSERT_EQ(rename(dir_.file("a.zq").c_str(), dir_.file("a.zip").c_str()), 0);
  // The archive had to be renamed to a.zip first: under a.zq the export could be refused for its
  // extension, and the check for the archive itself would go untested.
  const std::string before = read_text(dir_.file("a.zip"));
  run = zq({"export", "-f", "a.zip", "a.zip"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is the archive being read"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir_.file("a.zip")), before);
}

// An archive file of two archives built byte by byte, with the fields the
// library's writer never writes: big-endian numbers, EBCDIC names, kept
// case, an extra area, a record entry.
Bytes two_archives() {
  zqtest::TestArchive first;
  first.variant = 18;
  first.byte_order = 0;
  // Mixed case, so that the test can tell a name kept as stored from one folded to lower case.
  zqtest::TestEntry tagged = zqtest::stored_entry("Tagged.TXT", zqtest::bytes_of("abc"));
  tagged.extra = zqtest::hex({0x31, 0x02, 0xAB, 0xCD, 0x33});
  first.entries.push_back(tagged);
  zqtest::TestArchive second;
  second.ebcdic_names = 1;
  second.variant = 19;
  // "REC" in EBCDIC, lower-cased by the reader: "rec".
  zqtest::TestEntry records;
  records.name = "\xD9\xC5\xC3";
  // Two records, each behind a two-byte big-endian length: 3 and "ABC", then 2 and "DE". That
  // makes 9 stored bytes, of which 5 are data, the number given as original_size.
  records.data = zqtest::hex({0x00, 0x03, 'A', 'B', 'C', 0x00, 0x02, 'D', 'E'});
  records.original_size = 5;  // the record data alone
  // The checksum covers all 9 stored bytes, length prefixes included, not just the 5 bytes of
  // record data.
  records.crc = zqtest::crc16(records.data);
  records.line_length = 3;
  records.extra = zqtest::hex({0x00, 0x80, 0, 0, 0, 0});
  second.entries.push_back(records);
  Bytes file = first.bytes();
  // Seven bytes that belong to neither archive, so the second one does not start where the first
  // ends and its offset in the manifest has to be the place where it was found.
  zqtest::append(file, zqtest::bytes_of("between"));
  zqtest::append(file, second.bytes());
  return file;
}

// The line of the manifest that describes the entry called name.
std::string manifest_line(const std::string& manifest, const std::string& name) {
  // Relies on the manifest giving each entry a line of its own with name as the first field. The
  // closing quote in the pattern keeps "rec" from matching a longer name that starts with it.
  const size_t at = manifest.find("{\"name\": \"" + name + "\"");
  if (at == std::string::npos) return std::string();
  // When no newline follows, find returns npos and substr stops at the end of the text, so a last
  // line without one is still returned whole.
  return manifest.substr(at, manifest.find('\n', at) - at);
}

TEST(ExportManifest, FieldsAreThoseOfTheArchive) {
  ZQ_REQUIRE_EXPORT();
  ZQ_REQUIRE_PROGRAM("tar");
  zqtest::TempDir dir;
  const Bytes file = two_archives();
  zqtest::write_file(dir.file("two.zq"), file);
  const zqcli::Run run = zq({"export", "two.zq", "two.tar"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(shell(dir.path(), "tar -xf two.tar"), 0);
  EXPECT_EQ(read_text(dir.file("Tagged.TXT")), "abc");
  EXPECT_EQ(read_text(dir.file("rec")), "ABCDE");  // without its record prefixes
  const std::string manifest = read_text(dir.file("zq-manifest.json"));
  EXPECT_NE(manifest.find("\"manifest\": \"zq-manifest\",\n  \"version\": 1,\n  \"archive\": \"two.zq\""),
            std::string::npos)
      << manifest;

  // The published SHA-256 of "abc", written out so that zq's digest is checked against a value zq
  // did not compute. It is expected twice, as no conversion makes the member differ from the
  // entry.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Counted back from the end of the file, where the second archive lies: 15 bytes before its
  // entry's header, 48 of that header, 6 of extra area and 9 of data, 78 in all. A change to the
  // records entry's extra area or data must be made here too.
  const size_t second_offset = file.size() - (15 + 48 + 6 + 9);
  // One run of text that must appear unbroken in the line of the named entry, so the order and
  // spacing of the manifest's fields are checked along with their values.
  struct Field {
    std::string entry;
    std::string text;
  };
  const Field fields[] = {
      {"Tagged.TXT", "\"name_hex\": \"5461676765642e545854\""},
      {"Tagged.TXT", "\"archive_index\": 0, \"archive_offset\": 0, \"header_offset\": 15, \"variant\": 18, "
                     "\"byte_order\": \"big-endian\", \"ebcdic_names\": false, \"method\": 0, \"original_size\": 3, "
                     "\"stored_size\": 3, \"line_length\": 0, \"crc\": " +
                         std::to_string(zqtest::crc16(zqtest::bytes_of("abc")))},
      {"Tagged.TXT", "\"extra_hex\": \"3102abcd33\", \"sha256\": \"" + abc + "\", \"conversions\": [], "
                     "\"member_size\": 3, \"member_sha256\": \"" + abc + "\""},
      {"rec", "\"archive_index\": 1, \"archive_offset\": " + std::to_string(second_offset) +
                  ", \"header_offset\": " + std::to_string(second_offset + 15) +
                  ", \"variant\": 19, \"byte_order\": \"little-endian\", \"ebcdic_names\": true, \"method\": 0, "
                  "\"original_size\": 5, \"stored_size\": 9, \"line_length\": 3"},
      {"rec", "\"extra_hex\": \"008000000000\""},
      {"rec", "\"conversions\": [\"records\"], \"member_size\": 5"},
  };
  for (const Field& f : fields) {
    const std::string line = manifest_line(manifest, f.entry);
    EXPECT_NE(line.find(f.text), std::string::npos) << f.entry << ": " << f.text << "\nin: " << line;
  }
  // The entry's own digest: the member's bytes.
  const zqcli::Run sums = zq({"test", "--digest", "two.zq"}, dir.path());
  // The digest listing has a line per entry; the text after the first newline is the line of rec,
  // the second entry, and its first 64 characters are the SHA-256 in hex.
  EXPECT_NE(manifest_line(manifest, "rec").find(sums.out.substr(sums.out.find('\n') + 1, 64)), std::string::npos);
}

TEST_F(Export, ConversionsChangeTheMemberAndTheManifestSaysHow) {
  ZQ_REQUIRE_PROGRAM("tar");
  const zqcli::Run run = zq({"export", "--crlf", "a.zq", "c.tar"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(shell(dir_.path(), "tar -xf c.tar -C out"), 0);
  EXPECT_EQ(read_text(dir_.file("out/notes.txt")), "first line\r\nsecond line\r\n\r\nlast line without newline");
  const std::string line = manifest_line(read_text(dir_.file("out/zq-manifest.json")), "notes.txt");
  // notes.txt is 49 bytes long with three line feeds; each gains a carriage return, which gives
  // 52. Its last line has no newline and none is added.
  EXPECT_NE(line.find("\"conversions\": [\"crlf\"], \"member_size\": 52"), std::string::npos) << line;
  // sha256 is of the entry as decoded, member_sha256 of the member.
  const zqcli::Run sums = zq({"test", "--digest", "a.zq", "notes.txt"}, dir_.path());
  const std::string decoded = sums.out.substr(0, 64);
  // The quote that opens the pattern matters: without it the text would also match inside
  // member_sha256.
  EXPECT_NE(line.find("\"sha256\": \"" + decoded + "\""), std::string::npos) << line;
  EXPECT_EQ(line.find("\"member_sha256\": \"" + decoded + "\""), std::string::npos) << line;
}

TEST(ExportRefusal, NamesAreListedBeforeAnythingIsWritten) {
  ZQ_REQUIRE_EXPORT();
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"..", "reference to a directory"},
      {"a/b", "directory separator"},
      {"bell\a", "control character"},
      {"zq-manifest.json", "the name of the manifest"},
  };
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  archive.variant = 18;
  archive.entries.push_back(zqtest::stored_entry("fine", zqtest::bytes_of("x")));
  // All the bad names go into one archive and one run, so the test also shows that export reports
  // every refusal and does not stop at the first.
  for (const Case& c : cases) archive.entries.push_back(zqtest::stored_entry(c.name, zqtest::bytes_of("x")));
  archive.entries.push_back(zqtest::stored_entry("fine", zqtest::bytes_of("y")));  // the name twice
  zqtest::write_file(dir.file("bad.zq"), archive.bytes());
  const zqcli::Run run = zq({"export", "bad.zq", "bad.tar"}, dir.path());
  // Status 1 stands for trouble with the archive's contents, as in the damage test below; a
  // command that cannot be carried out as given ends with 2.
  EXPECT_EQ(run.status, 1);
  for (const Case& c : cases) EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
  EXPECT_NE(run.err.find("\"fine\": comes a second time"), std::string::npos) << run.err;
  EXPECT_EQ(zqcli::names_in(dir.path()), std::vector<std::string>{"bad.zq"});  // nothing, no temporary
  // Without the manifest its name is a name like any other; the rest stay refused.
  const zqcli::Run plain = zq({"export", "--no-manifest", "bad.zq", "bad.tar"}, dir.path());
  EXPECT_EQ(plain.err.find("the name of the manifest"), std::string::npos) << plain.err;
}

TEST(ExportDamage, AnEntryThatFailsItsCheckLeavesNoFile) {
  ZQ_REQUIRE_EXPORT();
  ZQ_REQUIRE_PROGRAM("tar");
  zqtest::TempDir dir;
  zqtest::TestArchive archive;
  // The sound entry comes first, so export has already had something to write when the bad one
  // fails.
  archive.entries.push_back(zqtest::stored_entry("good", zqtest::bytes_of("fine bytes")));
  zqtest::TestEntry bad = zqtest::stored_entry("bad", zqtest::bytes_of("damaged"));
  // Flips one bit of the stored checksum and leaves the data alone, so the mismatch is certain
  // whatever the checksum's value is.
  bad.crc ^= 0x0100;
  archive.entries.push_back(bad);
  zqtest::write_file(dir.file("d.zq"), archive.bytes());
  for (const char* out : {"d.tar", "d.zip"}) {
    const zqcli::Run run = zq({"export", "d.zq", out}, dir.path());
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_NE(run.err.find("\"bad\": " + std::string(zq_strerror(ZQ_ERR_CRC))), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string(out) + ": not written"), std::string::npos) << run.err;
  }
  EXPECT_EQ(zqcli::names_in(dir.path()), std::vector<std::string>{"d.zq"});
  // On standard output the tar is cut before its end: tar sees the damage.
  EXPECT_NE(shell(dir.path(), std::string(ZQ_EXE) + " export d.zq - 2>/dev/null | tar -tf - >/dev/null 2>&1"), 0);
}

#if defined(ZQ_FAULT_SHIM)
// A zq built with libcrypto on a system where it cannot be loaded (the
// fault shim makes its dlopen fail): what needs no digest works, what needs
// one says what is missing and exits 2, and nothing is left behind.
TEST(ExportWithoutLoadableLibcrypto, WhatNeedsNoDigestWorksTheRestSaysWhatIsMissing) {
  ZQ_REQUIRE_EXPORT();
  ZQ_REQUIRE_PROGRAM("tar");
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "the shim is preloaded into POSIX zq only";
  zqtest::TempDir dir;
  write_text(dir.file("x"), "x bytes\n");
  ASSERT_EQ(zq({"create", "a.zq", "x"}, dir.path()).status, 0);
  // Made while libcrypto can still be loaded, because the manifest inside needs digests. plain.tar
  // comes from the system's tar and so carries no manifest.
  ASSERT_EQ(zq({"export", "a.zq", "manifest.tar"}, dir.path()).status, 0);
  ASSERT_EQ(shell(dir.path(), "tar -cf plain.tar x && rm x"), 0);
  // Handed to zq as the setup for its child process, so the preloaded shim does not touch the test
  // itself. Options already in ASAN_OPTIONS are kept, and the one added lets a sanitized zq start
  // with a library loaded ahead of its runtime.
  const auto no_libcrypto = [] {
    setenv("LD_PRELOAD", ZQ_FAULT_SHIM, 1);
    setenv("ZQ_TEST_FAULT", "no_libcrypto", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  };
  // All that the directory may hold after each failing case, in sorted order for names_in. This is
  // why x was removed above and why b.tar and p.zq are removed below.
  const std::vector<std::string> inputs = {"a.zq", "manifest.tar", "plain.tar"};

  zqcli::Run run = zq({"export", "--no-manifest", "a.zq", "b.tar"}, dir.path(), no_libcrypto);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(shell(dir.path(), "tar -xOf b.tar x | grep -qx 'x bytes'"), 0);
  run = zq({"import", "plain.tar", "p.zq"}, dir.path(), no_libcrypto);
  EXPECT_EQ(run.status, 0) << run.err;
  // Read back without the shim, so that this checks what import wrote and not how zq behaves
  // without the library.
  EXPECT_EQ(zq({"cat", "p.zq", "x"}, dir.path()).out, "x bytes\n");
  std::remove(dir.file("b.tar").c_str());
  std::remove(dir.file("p.zq").c_str());

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"export", "a.zq", "c.tar"}, "export with --no-manifest to leave it out"},
      {{"import", "manifest.tar", "m.zq"}, "cannot be checked without SHA-256; import with --no-manifest"},
      {{"test", "--digest", "a.zq"}, "SHA-256 needs OpenSSL's libcrypto"},
      {{"list", "--json", "--digest", "a.zq"}, "SHA-256 needs OpenSSL's libcrypto"},
  };
  // Each case must name both the cause, that the library could not be loaded, and the text of its
  // own command, which for export and import points to --no-manifest as the way round.
  for (const Case& c : cases) {
    run = zq(c.args, dir.path(), no_libcrypto);
    EXPECT_EQ(run.status, 2) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("could not be loaded"), std::string::npos) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args[0] << ": " << run.err;
    EXPECT_EQ(zqcli::names_in(dir.path()), inputs) << c.args[0] << ": something left behind";
  }
}
#endif

}  // namespace
