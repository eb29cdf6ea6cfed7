// zq import: what the system's tar and Python's zipfile write comes back
// byte for byte, export then import gives back the same entries, the
// manifest's order and digests are kept, and hostile or damaged input
// (paths that climb or are absolute, links that point outside, names that
// collide, a cut tar, a zip's lying sizes) is refused clearly with nothing
// written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "export_tools.h"
#include "zq_runner.h"

namespace {

using zqcli::read_text;
using zqcli::shell;
using zqcli::write_text;
using zqcli::zq;

// Makes the inputs the tests need with Python's tarfile and zipfile, or by
// hand where no writer would make them: python3 make.py CASE OUT.
const char kMaker[] = R"(import io, struct, sys, tarfile, zipfile, zlib
case, out = sys.argv[1], sys.argv[2]

def tar(members):
    with tarfile.open(out, 'w', format=tarfile.GNU_FORMAT) as t:
        for name, kind, value in members:
            info = tarfile.TarInfo(name)
            if kind == 'file':
                info.size = len(value)
                t.addfile(info, io.BytesIO(value))
            else:
                info.type = {'dir': tarfile.DIRTYPE, 'symlink': tarfile.SYMTYPE, 'hardlink': tarfile.LNKTYPE,
                             'fifo': tarfile.FIFOTYPE}[kind]
                info.linkname = value
                t.addfile(info)

def noise(n):
    x, b = 12345, bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        b.append(x >> 16 & 255)
    return bytes(b)

if case == 'dotdot':
    tar([('ok', 'file', b'fine'), ('../x', 'file', b'x'), ('a/../../y', 'file', b'y')])
elif case == 'absolute':
    tar([('ok', 'file', b'fine'), ('/etc/zq-test', 'file', b'x')])
elif case == 'links':
    tar([('d', 'dir', ''), ('d/ok', 'file', b'fine'), ('d/out', 'symlink', '/etc/passwd'),
         ('d/up', 'symlink', '../../x'), ('d/same', 'hardlink', 'd/ok'), ('d/pipe', 'fifo', '')])
elif case == 'collide':
    tar([('a/x', 'file', b'1'), ('b/x', 'file', b'2'), ('Case', 'file', b'3'), ('case', 'file', b'4'),
         ('L' * 40, 'file', b'5')])
elif case == 'truncated':
    tar([('first', 'file', b'fine'), ('big', 'file', noise(100000))])
    data = open(out, 'rb').read()
    open(out, 'wb').write(data[:60000])
elif case == 'bomb':
    # One deflated member whose zip64 sizes declare 6 GiB.
    name, plain = b'bomb.bin', b'\0' * 1000
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = c.compress(plain) + c.flush()
    crc, declared = zlib.crc32(plain), 6 << 30
    extra = struct.pack('<HHQQ', 1, 16, declared, len(data))
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name),
                        len(extra)) + name + extra + data
    cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                     len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), len(local), 0)
    open(out, 'wb').write(local + cd + end)
elif case == 'liar':
    # A deflated member of 100000 bytes whose headers say 1000.
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('liar.bin', b'\0' * 100000)
    data = bytearray(open(out, 'rb').read())
    struct.pack_into('<I', data, 22, 1000)
    cd = data.find(b'PK\x01\x02')
    struct.pack_into('<I', data, cd + 24, 1000)
    open(out, 'wb').write(data)
elif case == 'zip':
    with zipfile.ZipFile(out, 'w') as z:
        z.writestr(zipfile.ZipInfo('dir/'), b'')
        z.writestr('dir/deflated.txt', b'line\n' * 5000, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr('stored.bin', noise(3000), compress_type=zipfile.ZIP_STORED)
        z.writestr('empty', b'')
elif case == 'reverse' or case == 'tamper' or case == 'extra' or case == 'missing':
    # Rewrites the tar sys.argv[3] that export wrote.
    with tarfile.open(sys.argv[3]) as t:
        members = [(m, t.extractfile(m).read()) for m in t.getmembers()]
    if case == 'reverse':
        members.reverse()
    elif case == 'tamper':
        m, data = members[0]
        members[0] = (m, bytes([data[0] ^ 1]) + data[1:])
    elif case == 'missing':
        del members[0]
    with tarfile.open(out, 'w') as t:
        for m, data in members:
            t.addfile(m, io.BytesIO(data))
        if case == 'extra':
            info = tarfile.TarInfo('added')
            info.size = 5
            t.addfile(info, io.BytesIO(b'added'))
)";

// Gives each test its own temporary directory, with the Python maker in it as make.py. The tests
// share a pattern: make an input there, run zq with that directory as its working directory so
// that bare file names suffice, then look at its status, its messages and what stands in the
// directory. Since make.py lies beside the inputs, a test that lists the directory has to expect
// it.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_EXPORT();
    ZQ_REQUIRE_PROGRAM("python3");
    write_text(dir_.file("make.py"), kMaker);
  }

  // Runs the maker's branch named which to write out. Only the branches that rewrite an exported
  // tar (reverse, tamper, extra, missing) read from; for the others it stays empty and adds no
  // argument.
  void make(const std::string& which, const std::string& out, const std::string& from = "") {
    // A failed ASSERT leaves only this helper, not the test that called it; the case's name is put
    // in the message to tell which input could not be made.
    ASSERT_EQ(shell(dir_.path(), "python3 make.py " + which + " " + out + " " + from), 0) << which;
  }

  // The lines of zq test --digest: the entries' names and SHA-256, in order.
  std::string digests(const std::string& archive) {
    const zqcli::Run run = zq({"test", "--digest", archive}, dir_.path());
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only stand in functions
    // that return void. After a failure the caller still gets whatever was printed, perhaps an
    // empty string.
    EXPECT_EQ(run.status, 0) << archive << ": " << run.err;
    return run.out;
  }

  zqtest::TempDir dir_;
};

TEST_F(Import, ExportThenImportGivesBackTheSameEntries) {
  write_text(dir_.file("text.txt"), zqcli::lines(200000));
  write_text(dir_.file("noise.bin"), zqcli::text_of(zqcli::noise(50000, 9)));
  // An entry with no bytes at all has to survive every form as well.
  write_text(dir_.file("empty"), "");
  ASSERT_EQ(zq({"create", "a.zq", "text.txt", "noise.bin", "empty"}, dir_.path()).status, 0);
  const std::string original = digests("a.zq");
  // Two failed runs could both print nothing and compare equal, so the reference must not be empty
  // before anything is measured against it.
  ASSERT_NE(original, "");
  for (const char* form : {"a.tar", "a.tar.gz", "a.tar.zst", "a.zip"}) {
    ASSERT_EQ(zq({"export", "-f", "a.zq", form}, dir_.path()).status, 0) << form;
    // Every form is imported to the same back.zq, so from the second form on -f is needed to
    // replace the one before.
    const zqcli::Run run = zq({"import", "-f", form, "back.zq"}, dir_.path());
    ASSERT_EQ(run.status, 0) << form << ": " << run.err;
    // Silence matters here: a note about a member passed over, or one missing from the manifest,
    // would mean that export wrote something import does not take as its own.
    EXPECT_EQ(run.err, "") << form;
    // The compared text holds names, digests and order together, so a renamed, reordered, changed,
    // lost or added entry each shows as a difference.
    EXPECT_EQ(digests("back.zq"), original) << form;
  }
  // From standard input.
  ASSERT_EQ(shell(dir_.path(), std::string(ZQ_EXE) + " export -f a.zq - | " + ZQ_EXE + " import - piped.zq"), 0);
  // A shell pipeline normally gives the status of its last command, here the import. An export
  // that went wrong midway is therefore caught by comparing the entries, not by the status alone.
  EXPECT_EQ(digests("piped.zq"), original);
}

TEST_F(Import, WhatTarWritesComesBackByteForByte) {
  ZQ_REQUIRE_PROGRAM("tar");
  mkdir(dir_.file("tree").c_str(), 0755);
  mkdir(dir_.file("tree/sub").c_str(), 0755);
  const std::string big = zqcli::text_of(zqcli::noise(300000, 4));
  write_text(dir_.file("tree/one.txt"), "one\n");
  write_text(dir_.file("tree/sub/big.bin"), big);
  // Joined with && so that a failure of either tar command gives a nonzero status.
  ASSERT_EQ(shell(dir_.path(), "tar -cf t.tar tree && tar -czf t.tgz tree"), 0);
  for (const char* in : {"t.tar", "t.tgz"}) {
    // The archive is named after its input, t.tar.zq and then t.tgz.zq, so the second import finds
    // no file in its way and needs no -f.
    const zqcli::Run run = zq({"import", in, std::string(in) + ".zq"}, dir_.path());
    ASSERT_EQ(run.status, 0) << in << ": " << run.err;
    // tar records the directories as members of their own. They cannot become entries, yet they
    // only cause a note, and the import still ends with status 0.
    EXPECT_NE(run.err.find("\"tree/sub/\": is a directory; passed over"), std::string::npos) << run.err;
    // The member tree/one.txt is asked for as one.txt: an entry keeps only the last component of
    // its member's path.
    const zqcli::Run one = zq({"cat", std::string(in) + ".zq", "one.txt"}, dir_.path());
    EXPECT_EQ(one.out, "one\n");
    EXPECT_EQ(zq({"cat", std::string(in) + ".zq", "big.bin"}, dir_.path()).out, big);
  }
}

TEST_F(Import, WhatPythonZipfileWritesComesBackByteForByte) {
  make("zip", "p.zip");
  const zqcli::Run run = zq({"import", "p.zip", "p.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  mkdir(dir_.file("out").c_str(), 0755);
  ASSERT_EQ(zq({"extract", "-C", "out", "p.zq"}, dir_.path()).status, 0);
  // Python's own reading of the zip is the reference. Each member is looked up in out by the last
  // component of its name, since import drops the directories: dir/deflated.txt is compared with
  // out/deflated.txt. A failed assert ends Python with a nonzero status.
  write_text(dir_.file("compare.py"),
             "import zipfile\n"
             "z = zipfile.ZipFile('p.zip')\n"
             "for i in z.infolist():\n"
             "    if not i.is_dir():\n"
             "        assert open('out/' + i.filename.split('/')[-1], 'rb').read() == z.read(i), i.filename\n");
  EXPECT_EQ(shell(dir_.path(), "python3 compare.py"), 0);
  // The script walks only the zip's members and would not notice a file too many; the exact
  // listing does, for instance if dir/ had become an entry.
  EXPECT_EQ(zqcli::names_in(dir_.file("out")), (std::vector<std::string>{"deflated.txt", "empty", "stored.bin"}));
}

// Hostile and damaged input: each refused with a message that names the
// member, with nothing written.
TEST_F(Import, HostileOrDamagedInputIsRefusedAndNothingIsWritten) {
  // One input and what import must say of it. In these rows status 2 goes with input that breaks a
  // rule on names or sizes, and status 1 with data that turns out damaged while it is read.
  struct Case {
    const char* make;
    const char* in;
    int status;
    // All of these must appear in a single run, so a row with several also checks that import goes
    // on to report later members after the first bad one.
    std::vector<const char*> messages;
  };
  // Some numbers behind the rows: a/../../y climbs because its first .. only cancels a. The cut
  // tar keeps 60000 bytes; first takes 1024 and the header of big 512, so 58464 of its 100000
  // bytes are left. The zip64 size is 6 << 30, or 6442450944, above the 32-bit limit of
  // 4294967295. The 40 letters L exceed the 32 bytes of a name.
  const Case cases[] = {
      {"dotdot", "h.tar", 2,
       {"\"../x\": its path climbs out of the archive with \"..\"; not imported", "\"a/../../y\": its path climbs"}},
      {"absolute", "h.tar", 2, {"\"/etc/zq-test\": its path is absolute; not imported"}},
      {"collide", "h.tar", 2,
       {"\"b/x\": would be stored under the name \"x\", as \"a/x\" is", "\"case\": its name \"case\" differs only in case",
        "is longer than 32 bytes, the most an entry name can hold; let --shorten shorten it"}},
      {"truncated", "h.tar", 1, {"h.tar: cannot be read: "}},
      {"bomb", "h.zip", 2, {"\"bomb.bin\": declares 6442450944 bytes; an entry holds at most 4294967295"}},
      {"liar", "h.zip", 1, {"\"liar.bin\": "}},
  };
  for (const Case& c : cases) {
    make(c.make, c.in);
    const zqcli::Run run = zq({"import", c.in, "h.zq"}, dir_.path());
    EXPECT_EQ(run.status, c.status) << c.make << ": " << run.err;
    for (const char* m : c.messages) EXPECT_NE(run.err.find(m), std::string::npos) << c.make << ": " << m << "\n" << run.err;
    EXPECT_NE(run.err.find("h.zq: not written"), std::string::npos) << c.make << ": " << run.err;
    // No -f is given, so an h.zq left by one row would also make the next row fail for the wrong
    // reason.
    EXPECT_FALSE(zqtest::file_exists(dir_.file("h.zq"))) << c.make;
    const std::vector<std::string> left = zqcli::names_in(dir_.path());
    // The exact listing catches a temporary file under whatever name it might have, without the
    // test having to know that name.
    EXPECT_EQ(left, (std::vector<std::string>{c.in, "make.py"})) << c.make << ": a temporary left";
    // Rows use either h.tar or h.zip. Without this removal the h.tar of the truncated row would
    // still be there when the bomb row lists the directory.
    std::remove(dir_.file(c.in).c_str());
  }
}

TEST_F(Import, LinksDirectoriesAndSpecialFilesArePassedOverWithANote) {
  make("links", "l.tar");
  const zqcli::Run run = zq({"import", "l.tar", "l.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The target of d/up is resolved from the directory the link is in: from d, the first .. reaches
  // the top of the archive and the second leaves it.
  for (const char* note : {"\"d/\": is a directory; passed over",
                           "\"d/out\": is a symbolic link to \"/etc/passwd\", which points outside the archive; passed over",
                           "\"d/up\": is a symbolic link to \"../../x\", which points outside the archive",
                           "\"d/same\": is a hard link to \"d/ok\"; passed over",
                           "\"d/pipe\": is not a regular file; passed over"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\n" << run.err;
  }
  const zqcli::Run listed = zq({"test", "--digest", "l.zq"}, dir_.path());
  // A SHA-256 is 64 hex digits, so what follows them must be the whole rest of the output. A
  // second entry would add another line and break the equality.
  EXPECT_EQ(listed.out.substr(64), "  ok\n");  // the regular file alone
  // With -q the same input, which gives five notes above, must leave standard error empty.
  EXPECT_EQ(zq({"-q", "import", "l.tar", "quiet.zq"}, dir_.path()).err, "");
}

TEST_F(Import, TheManifestsOrderIsKeptAndItsDigestsChecked) {
  ZQ_REQUIRE_PROGRAM("tar");
  // Each file's content differs, so the digests tell the entries apart even if names and contents
  // were paired wrongly.
  for (const char* name : {"c", "a", "b"}) write_text(dir_.file(name), std::string("content of ") + name + "\n");
  // The order c, a, b is neither sorted nor the reverse of sorted, so an import that sorted names
  // could not pass. It also makes c the first member of the exported tar, the one the maker's
  // missing and tamper branches act on, which is why the messages below name c.
  ASSERT_EQ(zq({"create", "m.zq", "c", "a", "b"}, dir_.path()).status, 0);
  ASSERT_EQ(zq({"export", "m.zq", "m.tar"}, dir_.path()).status, 0);
  const std::string original = digests("m.zq");

  // Members in another order: the entries still come in the manifest's.
  make("reverse", "r.tar", "m.tar");
  zqcli::Run run = zq({"import", "r.tar", "r.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(digests("r.zq"), original);

  // A member not listed comes after the listed ones, with a note.
  make("extra", "e.tar", "m.tar");
  run = zq({"import", "e.tar", "e.zq"}, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\"added\": is not in zq-manifest.json; written after its entries"), std::string::npos);
  // Only the front is compared: the digest line of added may follow, but the listed entries must
  // come first and unchanged.
  EXPECT_EQ(digests("e.zq").substr(0, original.size()), original);

  // A listed member missing: refused before anything is written.
  make("missing", "g.tar", "m.tar");
  run = zq({"import", "g.tar", "g.zq"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq-manifest.json lists \"c\", which is not there"), std::string::npos) << run.err;

  // A member changed after export: the archive is given up, and an
  // archive that stood under the name keeps its content.
  make("tamper", "t.tar", "m.tar");
  // The maker flips the lowest bit of the first byte, so "content of c" becomes "bontent of c".
  // The length stays the same and only the digest can reveal it. The t.zq made here is the archive
  // that must survive.
  ASSERT_EQ(zq({"create", "t.zq", "a"}, dir_.path()).status, 0);
  const std::string before = read_text(dir_.file("t.zq"));
  // With -f the existing t.zq is no reason to refuse, so the import gets as far as checking the
  // digest.
  run = zq({"import", "-f", "t.tar", "t.zq"}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("\"c\": its SHA-256 does not match zq-manifest.json"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("t.zq: not written; nothing was changed"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir_.file("t.zq")), before);
  // --no-manifest takes the manifest as a file, and checks nothing.
  run = zq({"import", "--no-manifest", "t.tar", "n.zq"}, dir_.path());
  // This is the same tampered tar that was just refused; with the manifest not consulted, nothing
  // contradicts the changed member.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(zq({"list", "n.zq"}, dir_.path()).out.find("zq-manifest.json"), std::string::npos);
}

TEST_F(Import, ABrokenManifestIsToldAndNoManifestTakesItAsAFile) {
  // The document is well-formed JSON and its first entry has a name_hex, but a number instead of a
  // string. The message counts entries from 1.
  write_text(dir_.file("zq-manifest.json"), "{\"manifest\": \"zq-manifest\", \"version\": 1, \"entries\": [{\"name_hex\": 5}]}");
  // 100000 opening brackets and nothing else: a parser that recursed once for each level without a
  // limit could exhaust its stack.
  write_text(dir_.file("deep.json"), std::string(100000, '['));
  write_text(dir_.file("x"), "x");
  ASSERT_EQ(shell(dir_.path(), "tar -cf b.tar zq-manifest.json x"), 0);
  zqcli::Run run = zq({"import", "b.tar", "b.zq"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("zq-manifest.json: its entry 1 has no name_hex of hex digits; import with --no-manifest"),
            std::string::npos)
      << run.err;
  // Nesting without end is refused, not followed.
  ASSERT_EQ(shell(dir_.path(), "cp deep.json zq-manifest.json && tar -cf d.tar zq-manifest.json x"), 0);
  run = zq({"import", "d.tar", "d.zq"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("nested too deeply"), std::string::npos) << run.err;
  // The same tar goes through once the manifest is an ordinary file, because its content is then
  // not parsed at all.
  run = zq({"import", "--no-manifest", "d.tar", "d.zq"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // More entries, or more values, than the manifest of the most entries an
  // archive holds (65535, a few dozen values each) would have: refused,
  // not gathered.
  const auto zeros = [](int count) {
    // Starts with one value and adds count - 1 more, so zeros(3) is "0,0,0". The count must be at
    // least 1, as zeros(0) would still give one value.
    std::string text = "0";
    for (int i = 1; i < count; ++i) text += ",0";
    return text;
  };
  // A correct opening, so that the refusals below come from the number of values and not from a
  // wrong kind or version.
  const std::string head = "{\"manifest\": \"zq-manifest\", \"version\": 1, ";
  // The first document passes the entry limit with 70000 against 65535. The second lists no
  // entries, so only the total can stop it: 2200000 values are about 33.6 for each of 65535
  // entries.
  const std::pair<std::string, const char*> past_caps[] = {
      {head + "\"entries\": [" + zeros(70000) + "]}", "it lists more than 65535 entries, the most an archive holds"},
      {head + "\"padding\": [" + zeros(2200000) + "], \"entries\": []}",
       "it holds more values than a manifest of 65535 entries has"},
  };
  for (const auto& [manifest, message] : past_caps) {
    write_text(dir_.file("zq-manifest.json"), manifest);
    ASSERT_EQ(shell(dir_.path(), "tar -cf v.tar zq-manifest.json x"), 0);
    run = zq({"import", "v.tar", "v.zq"}, dir_.path());
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_NE(run.err.find(std::string("zq-manifest.json: ") + message), std::string::npos) << run.err;
    // The same name serves both documents without -f, which works only because neither import
    // leaves a v.zq.
    EXPECT_FALSE(zqtest::file_exists(dir_.file("v.zq")));
  }
}

#if defined(ZQ_FAULT_SHIM)
// Standard input from a pipe is copied into a private file to be read
// twice; a disk that fills under that copy ends the import with nothing
// written and nothing left.
TEST_F(Import, AFullDiskUnderTheCopyOfStandardInputLeavesNothing) {
  ZQ_REQUIRE_PROGRAM("tar");
  if (zqcli::zq_is_windows()) GTEST_SKIP() << "the shim is preloaded into POSIX zq only";
  write_text(dir_.file("big"), zqcli::text_of(zqcli::noise(20000, 5)));
  // big is removed once it is in the tar, so that the listing at the end need only hold in.tar and
  // make.py.
  ASSERT_EQ(shell(dir_.path(), "tar -cf in.tar big && rm big"), 0);
  const std::string tar = read_text(dir_.file("in.tar"));
  const zqcli::Run run = zqcli::zq_fed({"import", "-", "out.zq"}, dir_.path(), tar, zqcli::Feed::pipe, dir_.path(), [] {
    // The dynamic loader reads LD_PRELOAD when a program starts, so it has to be set before zq is
    // started.
    setenv("LD_PRELOAD", ZQ_FAULT_SHIM, 1);
    setenv("ZQ_TEST_FAULT", "write_enospc", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    // AddressSanitizer normally stops a program when another library is loaded ahead of its
    // runtime, as a preloaded one is; this option turns that check off. It is appended after a
    // colon to keep options already set, and an unset variable is replaced by an empty string
    // because std::string must not be built from a null pointer.
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  });
  EXPECT_EQ(run.status, 2);
  // The system's own text for ENOSPC is used, so the test does not depend on how the C library
  // words it.
  EXPECT_NE(run.err.find("standard input: cannot be kept in a temporary file: " + std::string(std::strerror(ENOSPC))),
            std::string::npos)
      << run.err;
  EXPECT_EQ(zqcli::names_in(dir_.path()), (std::vector<std::string>{"in.tar", "make.py"}));
}
#endif

// What stands under OUT's name is replaced only with -f, as export and
// recover replace theirs: an archive or an empty file as much as text or a
// FIFO; the input never.
TEST_F(Import, AnExistingOutIsReplacedOnlyWithForceAndNeverTheInput) {
  ZQ_REQUIRE_PROGRAM("tar");
  ZQ_REQUIRE_PROGRAM("timeout");
  write_text(dir_.file("x"), "x");
  ASSERT_EQ(shell(dir_.path(), "tar -cf x.tar x"), 0);
  // A valid archive, to show that zq does not treat one of its own files more freely than any
  // other when -f is absent.
  const std::string archive = zqcli::text_of(zqcli::old_archive("old\n"));
  enum Kind { kFile, kFifo };
  struct Row {
    const char* label;
    Kind kind;
    std::string content;
    bool force;
  };
  // Each kind of existing file comes twice, without and with force, so that the outcome is seen to
  // depend on -f alone and not on what the file holds.
  const Row rows[] = {
      {"text", kFile, "not an archive", false},
      {"text_forced", kFile, "not an archive", true},
      {"empty", kFile, "", false},
      {"empty_forced", kFile, "", true},
      {"archive", kFile, archive, false},
      {"archive_forced", kFile, archive, true},
      {"fifo", kFifo, "", false},
      {"fifo_forced", kFifo, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    if (r.kind == kFifo && zqcli::zq_is_windows()) continue;  // wine shows a FIFO as a file
    const std::string out = dir_.file("out.zq");
    // A forced row leaves a fresh archive here and an unforced one its old file. mkfifo fails if
    // the name is taken, so the name is cleared first.
    std::remove(out.c_str());
    if (r.kind == kFifo) {
      ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
    } else {
      write_text(out, r.content);
    }
    // Killed if it waits on the FIFO: the status is then 137, not 2.
    const int status = shell(dir_.path(), std::string("timeout -s KILL 20 ") + ZQ_EXE + " import " +
                                              (r.force ? "-f " : "") + "x.tar out.zq 2>err.txt");
    const std::string err = read_text(dir_.file("err.txt"));
    // Removed before the directory is listed below, where it would count as a leftover.
    std::remove(dir_.file("err.txt").c_str());
    if (r.force) {
      EXPECT_EQ(status, 0) << err;
      // Reading the entry back shows that the name now holds the new archive, even where a FIFO
      // stood before. The checks after this block are for files that must be untouched, so forced
      // rows skip them.
      EXPECT_EQ(zq({"cat", "out.zq", "x"}, dir_.path()).out, "x");
      continue;
    }
    EXPECT_EQ(status, 2) << err;
    // The whole of standard error is compared, so the refusal must be the only thing said.
    EXPECT_EQ(err, "zq: out.zq: a file of that name exists; not overwritten (use -f to replace it)\n");
    struct stat st;
    // lstat looks at the name itself without opening it, so it neither follows a link nor waits on
    // a FIFO.
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    if (r.kind == kFifo) {
      // Only the type is checked, because opening a FIFO to read it would block until a writer
      // came.
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(read_text(out), r.content);
    }
    EXPECT_EQ(zqcli::names_in(dir_.path()), (std::vector<std::string>{"make.py", "out.zq", "x", "x.tar"}));
  }
  // The input itself is never the output.
  const zqcli::Run run = zq({"import", "-f", "x.tar", "x.tar"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is the file being imported"), std::string::npos) << run.err;
}

}  // namespace
