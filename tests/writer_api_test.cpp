// The handle API's writer (zq.h): the bytes of every add form against the
// legacy writer's for the same input, the stored fallback with nothing left
// after the last entry, failing sources that leave the entry out, the
// descriptor and path forms, calls made from inside a source, errors per
// instance, messages and version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/handle_io.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zq.h"

using namespace zqtest;

namespace {

class HandleWriter : public LibraryTest {
 protected:
  // The archive INIT_ZQC/HDR_ZQC/DO_ZQC/FLS_ZQC/RESTART_ZQC/END_ZQC write.
  Bytes legacy_archive(const std::vector<WrittenEntry>& entries) {
    const std::string path = dir.file("legacy.zq");
    write_archive(path, entries);
    return read_file(path);
  }

  TempDir dir;
};

enum class Add { memory, path, fd, source, source_bytewise };
const char* add_name(Add a) {
  switch (a) {
    case Add::memory: return "memory";
    case Add::path: return "path";
    case Add::fd: return "fd";
    case Add::source: return "source";
    case Add::source_bytewise: return "source, one byte a read";
  }
  return "?";
}

// Adds data as name through one of the add forms.
int add(zq_writer* w, Add how, const std::string& name, const Bytes& data, const TempDir& dir) {
  switch (how) {
    case Add::memory:
      return zq_writer_add_memory(w, name.c_str(), data.data(), data.size());
    case Add::path: {
      const std::string path = dir.file("input-" + name);
      write_file(path, data);
      return zq_writer_add_path(w, name.c_str(), path.c_str());
    }
    case Add::fd: {
      const std::string path = dir.file("input-" + name);
      write_file(path, data);
      const int fd = ::open(path.c_str(), O_RDONLY);
      ::lseek(fd, 3, SEEK_SET);  // read from offset 0 all the same
      const int result = zq_writer_add_fd(w, name.c_str(), fd);
      EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the descriptor stays open";
      ::close(fd);
      return result;
    }
    case Add::source:
    case Add::source_bytewise: {
      BytesSource s;
      s.data = data;
      if (how == Add::source_bytewise) s.max_read = 1;
      const zq_source source = s.source();
      return zq_writer_add_source(w, name.c_str(), &source);
    }
  }
  return -EINVAL;
}

TEST_F(HandleWriter, EveryAddFormWritesTheLegacyWritersBytes) {
  struct Row {
    const char* what;
    Bytes data;
    uint8_t method;
  };
  const Row rows[] = {
      {"empty", {}, 0},
      {"one byte", {0x7F}, 0},  // grows under compression
      {"text", sample_text(200000), 18},
      {"random bytes", random_bytes(100000, 7), 0},
      {"distinct pairs", distinct_pairs(), 0},
      {"one value", Bytes(300000, 0), 18},
  };
  for (const Row& row : rows) {
    reset_library();
    const Bytes legacy = legacy_archive({{"entry.bin", row.data}});
    for (Add how : {Add::memory, Add::path, Add::fd, Add::source, Add::source_bytewise}) {
      if (how == Add::source_bytewise && row.data.size() > 100000) continue;
      SCOPED_TRACE(testing::Message() << row.what << ", " << add_name(how));
      GrowingFile out;
      zq::writer w;
      const zq_io io = out.io();
      ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
      ASSERT_EQ(add(w.get(), how, "entry.bin", row.data, dir), 0);
      zq_entry e{};
      ASSERT_EQ(zq_writer_last_entry(w.get(), &e), 0);
      EXPECT_STREQ(e.name, "entry.bin");
      EXPECT_EQ(e.method, row.method);
      EXPECT_EQ(e.original_size, row.data.size());
      EXPECT_EQ(e.crc, crc16(row.data));
      EXPECT_EQ(e.header_offset, 15u);
      ASSERT_EQ(zq_writer_finish(w.get()), 0);
      EXPECT_EQ(out.commits, 1);
      EXPECT_EQ(out.closes, 1);
      // The archive header and the entry as the legacy writer has them, and
      // not one byte after the entry.
      ASSERT_EQ(out.data.size(), kArchiveHeader + kEntryHeader + e.stored_size);
      ASSERT_LE(out.data.size(), legacy.size());
      EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), legacy.begin()));
      if (row.method == 0 && !row.data.empty()) {
        EXPECT_EQ(e.stored_size, row.data.size()) << "stored unchanged";
      }
    }
  }
}

// The legacy writer stores an expanded entry over its abandoned attempt
// and leaves the attempt's tail where later entries do not cover it; the
// handle writer's archive is the same bytes up to its last entry, and ends
// there.
TEST_F(HandleWriter, AnIncompressibleEntryIsStoredAndLeavesNoTail) {
  const Bytes noise = random_bytes(70000, 9);
  const std::vector<std::vector<WrittenEntry>> layouts = {
      {{"a.txt", sample_text(4000)}, {"noise", noise}},
      {{"a.txt", sample_text(50000)}, {"noise", noise}, {"b.txt", sample_text(3000)}},
  };
  for (const auto& entries : layouts) {
    SCOPED_TRACE(testing::Message() << entries.size() << " entries");
    reset_library();
    const Bytes legacy = legacy_archive(entries);
    GrowingFile out;
    zq::writer w;
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    zq_entry last{};
    for (const WrittenEntry& e : entries) {
      ASSERT_EQ(add(w.get(), Add::memory, e.path, e.data, dir), 0);
      ASSERT_EQ(zq_writer_last_entry(w.get(), &last), 0);
      if (e.path == "noise") {
        EXPECT_EQ(last.method, 0);
        EXPECT_EQ(last.stored_size, noise.size());
        EXPECT_EQ(zq_writer_error(w.get()), ZQ_ERR_EXPANDED) << "the add succeeded; the expansion is recorded";
      }
    }
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    EXPECT_EQ(out.data.size(), last.header_offset + kEntryHeader + last.stored_size);
    ASSERT_GT(legacy.size(), out.data.size());
    EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), legacy.begin()));
    zq::reader r;
    ASSERT_EQ(zq_reader_open_memory(r.get(), out.data.data(), out.data.size()), 0);
    for (const WrittenEntry& we : entries) {
      zq_entry e{};
      ASSERT_EQ(zq_reader_find(r.get(), we.path.c_str(), &e), 1);
      const Decoded d = read_entry(r.get(), e);
      EXPECT_EQ(d.status, 0);
      EXPECT_TRUE(d.bytes == we.data) << we.path;
    }
  }
}

// An archive of nearly 4 GiB without the disk: a reader over an archive
// whose one stored entry is all zeros, made up as it is read, and a writer
// io that keeps only what lands from `kept_from` on.
struct MadeUpArchive {
  Bytes head;     // archive header and entry header
  uint64_t size;  // head, then zeros up to here
  uint64_t at = 0;
};

struct TailFile {
  uint64_t kept_from;
  Bytes tail;
  uint64_t at = 0;
  uint64_t end = 0;
};

int64_t seek_in(uint64_t& at, uint64_t size, int64_t offset, int whence) {
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(at) : static_cast<int64_t>(size);
  if (base + offset < 0) return -EINVAL;
  at = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(at);
}

TEST_F(HandleWriter, AnEntryTooLongCompressedForTheArchiveIsStoredWhenThatFits) {
  constexpr uint64_t kLast = UINT32_MAX;  // the last offset an archive can use
  const Bytes noise = random_bytes(1 << 20, 31);
  // The big entry leaves room for the noise stored, with 1000 bytes to
  // spare, and not for its compressed form, which is longer.
  const uint64_t big = kLast - kArchiveHeader - 2 * kEntryHeader - noise.size() - 1000;
  TestArchive made;
  made.entry_count = 1;
  TestEntry e;
  e.name = "zeros";
  e.original_size = static_cast<uint32_t>(big);
  e.stored_size = static_cast<int64_t>(big);
  made.entries = {e};
  MadeUpArchive source{made.bytes(), kArchiveHeader + kEntryHeader + big};
  zq_io in{};
  in.context = &source;
  in.read = [](void* c, void* buffer, size_t size) -> int64_t {
    auto& m = *static_cast<MadeUpArchive*>(c);
    const uint64_t n = std::min<uint64_t>(size, m.at < m.size ? m.size - m.at : 0);
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t from_head = m.at < m.head.size() ? std::min<uint64_t>(n, m.head.size() - m.at) : 0;
    std::copy_n(m.head.begin() + static_cast<std::ptrdiff_t>(m.at), from_head, out);
    std::memset(out + from_head, 0, n - from_head);
    m.at += n;
    return static_cast<int64_t>(n);
  };
  in.seek = [](void* c, int64_t offset, int whence) -> int64_t {
    auto& m = *static_cast<MadeUpArchive*>(c);
    return seek_in(m.at, m.size, offset, whence);
  };

  TailFile out{kArchiveHeader + kEntryHeader + big, {}};
  zq_io io{};
  io.context = &out;
  io.write = [](void* c, const void* buffer, size_t size) -> int64_t {
    auto& t = *static_cast<TailFile*>(c);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t end = t.at + size;
    if (end > t.kept_from) {
      const uint64_t skip = t.at < t.kept_from ? t.kept_from - t.at : 0;
      const uint64_t k = t.at + skip - t.kept_from;
      if (t.tail.size() < end - t.kept_from) t.tail.resize(end - t.kept_from);
      std::copy(bytes + skip, bytes + size, t.tail.begin() + static_cast<std::ptrdiff_t>(k));
    }
    t.at = end;
    t.end = std::max(t.end, t.at);
    return static_cast<int64_t>(size);
  };
  io.seek = [](void* c, int64_t offset, int whence) -> int64_t {
    auto& t = *static_cast<TailFile*>(c);
    return seek_in(t.at, t.end, offset, whence);
  };
  io.commit = [](void* c, uint64_t size) -> int {
    auto& t = *static_cast<TailFile*>(c);
    t.end = size;
    if (size >= t.kept_from) t.tail.resize(size - t.kept_from);
    return 0;
  };

  zq::reader r;
  ASSERT_EQ(zq_reader_open_io(r.get(), &in), 0);
  zq_entry zeros{};
  ASSERT_EQ(zq_reader_next(r.get(), &zeros), 1);
  zq::writer w;
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  ASSERT_EQ(zq_writer_copy_entry(w.get(), r.get(), &zeros, ZQ_COPY_NO_VERIFY), 0);

  ASSERT_EQ(zq_writer_add_memory(w.get(), "noise", noise.data(), noise.size()), 0);
  zq_entry last{};
  ASSERT_EQ(zq_writer_last_entry(w.get(), &last), 0);
  EXPECT_EQ(last.method, 0);
  EXPECT_EQ(last.stored_size, noise.size());
  EXPECT_EQ(zq_writer_error(w.get()), ZQ_ERR_EXPANDED);
  // What fits neither way is refused, and the archive takes what still fits.
  const Bytes more = random_bytes(2000, 32);
  EXPECT_EQ(zq_writer_add_memory(w.get(), "more", more.data(), more.size()), -EFBIG);
  const Bytes small = bytes_of("small enough");
  ASSERT_EQ(zq_writer_add_memory(w.get(), "small", small.data(), small.size()), 0);
  ASSERT_EQ(zq_writer_last_entry(w.get(), &last), 0);
  EXPECT_EQ(last.header_offset, out.kept_from + kEntryHeader + noise.size());
  ASSERT_EQ(zq_writer_finish(w.get()), 0);

  // The noise stands stored after the big entry, the small entry after it,
  // and nothing of the longer attempts is left.
  EXPECT_EQ(out.end, last.header_offset + kEntryHeader + last.stored_size);
  ASSERT_EQ(out.tail.size(), out.end - out.kept_from);
  EXPECT_TRUE(std::equal(noise.begin(), noise.end(), out.tail.begin() + kEntryHeader));
}

TEST_F(HandleWriter, AFailedAddLeavesTheEntryOutAndTheWriterUsable) {
  const Bytes text = sample_text(20000);
  const Bytes noise = random_bytes(20000, 4);
  struct Case {
    const char* what;
    Bytes data;
    uint64_t fail_after;
    int64_t fail_code;
    bool overclaim;
    int rewind_code;
    bool no_rewind;
    int expected;
  };
  const Case cases[] = {
      {"a read fails", text, 5000, -EIO, false, 0, false, -EIO},
      {"a read fails with a library code", text, 5000, -ZQ_ERR_TRUNCATED, false, 0, false, -ZQ_ERR_TRUNCATED},
      {"a read claims more than it was asked", text, 5000, 0, true, 0, false, -EIO},
      {"the first read fails", text, 0, -ENXIO, false, 0, false, -ENXIO},
      {"the rewind after an expansion fails", noise, UINT64_MAX, 0, false, -ESPIPE, false, -ESPIPE},
      {"no rewind to store an expanded entry", noise, UINT64_MAX, 0, false, 0, true, -EINVAL},
  };
  const Bytes after = sample_text(7000);
  const Bytes legacy = legacy_archive({{"before", text}, {"after", after}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowingFile out;
    zq::writer w;
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    ASSERT_EQ(add(w.get(), Add::memory, "before", text, dir), 0);
    BytesSource s;
    s.data = c.data;
    s.fail_after = c.fail_after;
    s.fail_code = c.fail_code;
    s.overclaim = c.overclaim;
    s.rewind_code = c.rewind_code;
    s.no_rewind = c.no_rewind;
    const zq_source source = s.source();
    EXPECT_EQ(zq_writer_add_source(w.get(), "failing", &source), c.expected);
    EXPECT_EQ(zq_writer_error(w.get()), -c.expected);
    zq_entry last{};
    ASSERT_EQ(zq_writer_last_entry(w.get(), &last), 0);
    EXPECT_STREQ(last.name, "before") << "the failed entry is not the last one written";
    ASSERT_EQ(add(w.get(), Add::memory, "after", after, dir), 0);
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    EXPECT_TRUE(out.data == legacy) << "as if the failed entry had never been added";
  }
}

TEST_F(HandleWriter, RefusedNamesAndInputsLeaveTheArchiveAsItWas) {
  const Bytes text = sample_text(1000);
  const Bytes legacy = legacy_archive({{"kept", text}});
  GrowingFile out;
  zq::writer w;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  ASSERT_EQ(add(w.get(), Add::memory, "kept", text, dir), 0);
  const std::string missing = dir.file("missing");
  EXPECT_EQ(zq_writer_add_memory(w.get(), "", text.data(), text.size()), -EINVAL);
  EXPECT_EQ(zq_writer_add_memory(w.get(), nullptr, text.data(), text.size()), -EINVAL);
  EXPECT_EQ(zq_writer_add_memory(w.get(), std::string(33, 'n').c_str(), text.data(), text.size()), -ENAMETOOLONG);
  EXPECT_EQ(zq_writer_add_memory(w.get(), "x", nullptr, 5), -EINVAL);
  EXPECT_EQ(zq_writer_add_path(w.get(), "x", missing.c_str()), -ENOENT);
  EXPECT_EQ(zq_writer_add_fd(w.get(), "x", -1), -EBADF);
  EXPECT_EQ(zq_writer_add_source(w.get(), "x", nullptr), -EINVAL);
  EXPECT_EQ(zq_writer_error(w.get()), EINVAL);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_TRUE(out.data == legacy);
  // Closed by finish: everything now is a call in the wrong state.
  EXPECT_EQ(zq_writer_add_memory(w.get(), "late", text.data(), text.size()), -EBADF);
  EXPECT_EQ(zq_writer_finish(w.get()), -EBADF);
}

TEST_F(HandleWriter, PathNamesTheEntryAfterItsFinalComponent) {
  const Bytes text = sample_text(800);
  const std::string sub = dir.file("Sub.Dir");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  write_file(sub + "/Data.TXT", text);
  const Bytes legacy = legacy_archive({{sub + "/Data.TXT", text}});
  GrowingFile out;
  zq::writer w;
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
  ASSERT_EQ(zq_writer_add_path(w.get(), nullptr, (sub + "/Data.TXT").c_str()), 0);
  zq_entry e{};
  ASSERT_EQ(zq_writer_last_entry(w.get(), &e), 0);
  EXPECT_STREQ(e.name, "Data.TXT") << "case kept";
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_TRUE(out.data == legacy);
}

TEST_F(HandleWriter, DescriptorArchiveStartsWhereItStandsAndEndsAtTheLastEntry) {
  const std::string path = dir.file("with-prefix");
  write_file(path, Bytes(1000, 'j'));
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
  zq::writer w;
  ASSERT_EQ(zq_writer_open_fd(w.get(), fd), 0);
  ASSERT_EQ(add(w.get(), Add::memory, "a.txt", sample_text(300), dir), 0);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the descriptor stays open";
  ::close(fd);
  const Bytes legacy = legacy_archive({{"a.txt", sample_text(300)}});
  const Bytes file = read_file(path);
  ASSERT_EQ(file.size(), 100 + legacy.size()) << "the old bytes beyond the archive are cut";
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 100, Bytes(100, 'j').begin()));
  EXPECT_TRUE(std::equal(file.begin() + 100, file.end(), legacy.begin()));
}

TEST_F(HandleWriter, PathArchiveReplacesItsTargetOnlyAtFinish) {
  const std::string target = dir.file("target");  // no extension appended
  write_file(target, bytes_of("old content"));
  const Bytes text = sample_text(2000);
  const Bytes legacy = legacy_archive({{"a.txt", text}});
  ::unlink(dir.file("legacy.zq").c_str());
  {
    zq::writer w;
    ASSERT_EQ(zq_writer_open_path(w.get(), target.c_str()), 0);
    ASSERT_EQ(add(w.get(), Add::memory, "a.txt", text, dir), 0);
    EXPECT_EQ(read_file(target), bytes_of("old content"));
    EXPECT_EQ(list_dir(dir.path()).size(), 2u) << "the archive is built in a temporary file beside it";
    zq_writer_abort(w.get());
    EXPECT_EQ(read_file(target), bytes_of("old content"));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"target"});
  }
  zq::writer w;
  ASSERT_EQ(zq_writer_open_path(w.get(), target.c_str()), 0);
  ASSERT_EQ(add(w.get(), Add::memory, "a.txt", text, dir), 0);
  ASSERT_EQ(zq_writer_finish(w.get()), 0);
  EXPECT_TRUE(read_file(target) == legacy);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(HandleWriter, ErrorsBelongToTheirInstance) {
  GrowingFile out;  // outlives the writer, which closes it when it goes
  zq::writer failing, working;
  const Bytes text = sample_text(100);
  EXPECT_EQ(zq_writer_add_memory(failing.get(), "x", text.data(), text.size()), -EBADF);
  EXPECT_EQ(zq_writer_error(failing.get()), EBADF);
  EXPECT_EQ(zq_writer_error(working.get()), 0);
  const zq_io io = out.io();
  ASSERT_EQ(zq_writer_open_io(working.get(), &io), 0);
  EXPECT_EQ(zq_writer_add_memory(working.get(), "", text.data(), text.size()), -EINVAL);
  EXPECT_EQ(zq_writer_error(working.get()), EINVAL);
  EXPECT_EQ(zq_writer_error(failing.get()), EBADF);
}

// The names of a finished archive's entries, each of which must read back
// whole, as must the walk.
std::vector<std::string> names_reading_whole(const Bytes& archive) {
  zq::reader back;
  EXPECT_EQ(zq_reader_open_memory(back.get(), archive.data(), archive.size()), 0);
  int status = -1;
  std::vector<std::string> names;
  for (const zq_entry& e : walk(back.get(), &status)) {
    names.push_back(e.name);
    EXPECT_EQ(read_entry(back.get(), e).status, 0) << e.name;
  }
  EXPECT_EQ(status, 0);
  return names;
}

// A source whose first read makes a call on the writer that is adding it,
// then gives its bytes.
struct CallingSource {
  BytesSource bytes;
  zq_writer* writer = nullptr;
  int (*call)(zq_writer* writer, zq_reader* other) = nullptr;
  zq_reader* other = nullptr;
  int result = 1;  // of the call, once made

  static int64_t read(void* context, void* buffer, size_t size) {
    auto* s = static_cast<CallingSource*>(context);
    if (s->result == 1) s->result = s->call(s->writer, s->other);
    const zq_source inner = s->bytes.source();
    return inner.read(inner.context, buffer, size);
  }
  zq_source source() { return zq_source{this, read, nullptr}; }
};

// The calls a CallingSource makes: 0 where an allowed call answered right.
// "before" grew under compression and was stored: its expansion is the
// writer's latest code.
int latest_code_is_the_expansion(zq_writer* w, zq_reader*) { return zq_writer_error(w) == ZQ_ERR_EXPANDED ? 0 : -1; }
int last_entry_is_before(zq_writer* w, zq_reader*) {
  zq_entry e{};
  return zq_writer_last_entry(w, &e) == 0 && std::string(e.name) == "before" ? 0 : -1;
}
int add_inner(zq_writer* w, zq_reader*) { return zq_writer_add_memory(w, "inner", "abc", 3); }
int copy_from_other(zq_writer* w, zq_reader* r) {
  zq_entry e{};
  return zq_reader_next(r, &e) == 1 ? zq_writer_copy_entry(w, r, &e, 0) : -1;
}
int finish(zq_writer* w, zq_reader*) { return zq_writer_finish(w); }
int abort_writer(zq_writer* w, zq_reader*) {
  zq_writer_abort(w);
  return 0;
}

// The calls zq.h allows from inside a source answer as ever; the others
// do their work and leave the entry being added out, or, for a copy, give
// -EINVAL and leave it be; an archive finished after them reads whole.
TEST_F(HandleWriter, CallsFromInsideASourceAreThoseTheHeaderStates) {
  const Bytes copied_file = written_in_memory({{"copied", bytes_of("copied bytes")}});
  struct Case {
    const char* what;
    int (*call)(zq_writer*, zq_reader*);
    int call_result;
    int add_result;
    std::vector<std::string> names;  // of the finished archive; none when the call closed it
  };
  const Case cases[] = {
      {"its latest code", latest_code_is_the_expansion, 0, 0, {"before", "added", "after"}},
      {"the last entry", last_entry_is_before, 0, 0, {"before", "added", "after"}},
      {"an add", add_inner, 0, -EINVAL, {"before", "inner", "after"}},
      {"a copy", copy_from_other, -EINVAL, 0, {"before", "added", "after"}},
      {"the finish", finish, 0, -EBADF, {}},
      {"an abort", abort_writer, 0, -EBADF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowingFile out;
    zq::writer w;
    zq::reader other;
    ASSERT_EQ(zq_reader_open_memory(other.get(), copied_file.data(), copied_file.size()), 0);
    const zq_io io = out.io();
    ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
    ASSERT_EQ(zq_writer_add_memory(w.get(), "before", "first", 5), 0);
    CallingSource s;
    s.bytes.data = sample_text(40000);
    s.writer = w.get();
    s.call = c.call;
    s.other = other.get();
    const zq_source source = s.source();
    EXPECT_EQ(zq_writer_add_source(w.get(), "added", &source), c.add_result);
    EXPECT_EQ(s.result, c.call_result);
    if (c.names.empty()) {
      EXPECT_EQ(zq_writer_add_memory(w.get(), "after", "last", 4), -EBADF) << "the writer is closed";
      continue;
    }
    ASSERT_EQ(zq_writer_add_memory(w.get(), "after", "last", 4), 0);
    ASSERT_EQ(zq_writer_finish(w.get()), 0);
    EXPECT_EQ(names_reading_whole(out.data), c.names);
  }
}

// An io that, once armed, makes a call on a writer from inside its next
// callback: the archive's writes and seeks (over a GrowingFile), or a
// reader's reads and seeks (over a CallbackFile).
struct CallingIo {
  GrowingFile file;
  CallbackFile reading;
  bool armed = false;
  zq_writer* writer = nullptr;
  int (*call)(zq_writer* writer, zq_reader* other) = nullptr;
  zq_reader* other = nullptr;
  int result = 1;  // of the call, once made

  static CallingIo& fire(void* c) {
    auto& s = *static_cast<CallingIo*>(c);
    if (s.armed && s.result == 1) {
      s.armed = false;
      s.result = s.call(s.writer, s.other);
    }
    return s;
  }
  static int64_t write(void* c, const void* buffer, size_t size) {
    const zq_io inner = fire(c).file.io();
    return inner.write(inner.context, buffer, size);
  }
  static int64_t seek(void* c, int64_t offset, int whence) {
    const zq_io inner = fire(c).file.io();
    return inner.seek(inner.context, offset, whence);
  }
  static int64_t read(void* c, void* buffer, size_t size) {
    const zq_io inner = fire(c).reading.io();
    return inner.read(inner.context, buffer, size);
  }
  static int64_t seek_reading(void* c, int64_t offset, int whence) {
    const zq_io inner = fire(c).reading.io();
    return inner.seek(inner.context, offset, whence);
  }
  zq_io archive_io() { return zq_io{this, nullptr, write, seek, nullptr, nullptr}; }
  zq_io reader_io() { return zq_io{this, read, nullptr, seek_reading, nullptr, nullptr}; }
};

int last_entry_answers(zq_writer* w, zq_reader*) {
  zq_entry e{};
  return zq_writer_last_entry(w, &e);
}
int abort_is_refused(zq_writer* w, zq_reader*) {
  zq_writer_abort(w);
  return zq_writer_error(w) == EINVAL ? -EINVAL : 0;
}

// A call on the writer from inside an io callback it is running would write
// into the archive under the write that called out: the calls zq.h allows
// answer as ever, the others are refused with -EINVAL and change nothing,
// whether the callback is the archive's or the reader's of a copy.
TEST_F(HandleWriter, CallsFromInsideItsOwnIoCallbacksAreRefused) {
  const Bytes copied_file = written_in_memory({{"copied", bytes_of("copied bytes")}});
  struct Case {
    const char* what;
    int (*call)(zq_writer*, zq_reader*);
    int call_result;
  };
  const Case cases[] = {
      {"the last entry", last_entry_answers, 0},
      {"an add", add_inner, -EINVAL},
      {"a copy", copy_from_other, -EINVAL},
      {"the finish", finish, -EINVAL},
      {"an abort", abort_is_refused, -EINVAL},
  };
  for (const bool from_reader : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (from_reader ? ", from a copy's reader" : ", from the archive's io"));
      CallingIo calling;
      calling.reading.data = copied_file;
      zq::writer w;
      zq::reader other;
      ASSERT_EQ(zq_reader_open_memory(other.get(), copied_file.data(), copied_file.size()), 0);
      GrowingFile plain;
      const zq_io io = from_reader ? plain.io() : calling.archive_io();
      ASSERT_EQ(zq_writer_open_io(w.get(), &io), 0);
      ASSERT_EQ(zq_writer_add_memory(w.get(), "before", "first", 5), 0);
      calling.writer = w.get();
      calling.call = c.call;
      calling.other = other.get();
      if (from_reader) {
        zq::reader source;
        const zq_io rio = calling.reader_io();
        ASSERT_EQ(zq_reader_open_io(source.get(), &rio), 0);
        zq_entry e{};
        ASSERT_EQ(zq_reader_next(source.get(), &e), 1);
        ASSERT_EQ(zq_writer_copy_entry_as(w.get(), source.get(), &e, "added", 0), 0);
        calling.armed = true;
        ASSERT_EQ(zq_writer_copy_entry_as(w.get(), source.get(), &e, "added2", 0), 0);
      } else {
        calling.armed = true;
        const Bytes text = sample_text(40000);
        ASSERT_EQ(zq_writer_add_memory(w.get(), "added", text.data(), text.size()), 0);
      }
      EXPECT_EQ(calling.result, c.call_result);
      ASSERT_EQ(zq_writer_add_memory(w.get(), "after", "last", 4), 0);
      ASSERT_EQ(zq_writer_finish(w.get()), 0);
      const std::vector<std::string> expected =
          from_reader ? std::vector<std::string>{"before", "added", "added2", "after"}
                      : std::vector<std::string>{"before", "added", "after"};
      EXPECT_EQ(names_reading_whole(from_reader ? plain.data : calling.file.data), expected);
    }
  }
}

TEST_F(HandleWriter, RefusalsOfBadArgumentsAndStates) {
  const auto memory = instance_storage(zq_writer_sizeof() + ZQ_INSTANCE_ALIGN);
  auto* base = memory[0].bytes;
  EXPECT_EQ(zq_writer_init(nullptr, zq_writer_sizeof()), nullptr);
  EXPECT_EQ(zq_writer_init(base, zq_writer_sizeof() - 1), nullptr);
  EXPECT_EQ(zq_writer_init(base + 4, zq_writer_sizeof()), nullptr) << "misaligned";
  EXPECT_EQ(zq_writer_open_path(nullptr, "x"), -EINVAL);
  EXPECT_EQ(zq_writer_add_memory(nullptr, "x", "x", 1), -EINVAL);
  EXPECT_EQ(zq_writer_finish(nullptr), -EINVAL);
  zq_writer_abort(nullptr);  // nothing to do, no crash

  zq::writer w;
  zq_entry e{};
  EXPECT_EQ(zq_writer_last_entry(w.get(), &e), -EBADF);
  EXPECT_EQ(zq_writer_finish(w.get()), -EBADF);
  EXPECT_EQ(zq_writer_open_fd(w.get(), -1), -EBADF);
  EXPECT_EQ(zq_writer_open_path(w.get(), std::string(5000, 'p').c_str()), -ENAMETOOLONG);
  zq_writer_abort(w.get());  // nothing open: nothing done
}

// An io the open took and failed with is closed, as a reader closes its io
// when its open fails; an io refused for its callbacks is left untouched.
TEST_F(HandleWriter, AnIoWhoseOpenFailsIsClosedOnlyOnceTaken) {
  using Seek = int64_t (*)(void*, int64_t, int);
  const Seek no_position = [](void*, int64_t, int) -> int64_t { return -ESPIPE; };
  struct Case {
    const char* label;
    bool no_write, no_close;
    Seek seek;  // nullptr: GrowingFile's own
    bool seek_null;
    int result;
    int closes;
  };
  const Case cases[] = {
      {"its position cannot be asked", false, false, no_position, false, -ESPIPE, 1},
      {"its position cannot be asked, no close", false, true, no_position, false, -ESPIPE, 0},
      {"no write callback", true, false, nullptr, false, -EINVAL, 0},
      {"no seek callback", false, false, nullptr, true, -EINVAL, 0},
      {"a sound io", false, false, nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GrowingFile out;
    zq_io io = out.io();
    if (c.no_write) io.write = nullptr;
    if (c.no_close) io.close = nullptr;
    if (c.seek != nullptr) io.seek = c.seek;
    if (c.seek_null) io.seek = nullptr;
    zq::writer w;
    EXPECT_EQ(zq_writer_open_io(w.get(), &io), c.result);
    EXPECT_EQ(out.closes, c.closes);
    if (c.result != 0) {
      EXPECT_EQ(zq_writer_error(w.get()), -c.result);
      EXPECT_EQ(zq_writer_add_memory(w.get(), "x", "x", 1), -EBADF) << "nothing open";
    }
    zq_writer_abort(w.get());
    EXPECT_EQ(out.closes, c.closes + (c.result == 0 ? 1 : 0)) << "no call after the close";
  }
}

TEST(HandleMessages, EveryCodeHasItsSentenceAndTheVersionIsTheHeaders) {
#define ZQ_CHECK_SENTENCE_(name, value, message) \
  EXPECT_STREQ(zq_strerror(value), message);     \
  EXPECT_STREQ(zq_strerror(-(value)), message);
  ZQ_ERROR_LIST(ZQ_CHECK_SENTENCE_)
#undef ZQ_CHECK_SENTENCE_
  EXPECT_STREQ(zq_strerror(0), "success");
  EXPECT_STREQ(zq_strerror(-ENOENT), "No such file or directory");
  for (int code : {309, 99999, -99999, INT_MIN, INT_MAX}) EXPECT_GT(std::strlen(zq_strerror(code)), 0u) << code;
  EXPECT_STREQ(zq_version(), ZQ_VERSION_STRING);
  EXPECT_EQ(zq_version_number(), unsigned{ZQ_VERSION_NUMBER});
}

}  // namespace
