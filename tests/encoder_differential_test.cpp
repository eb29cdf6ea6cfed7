// The library's method-18 encoder against the reference encoder of
// support/code_streams (a plain map from (code, byte) to code): the streams
// must be the same bit for bit, whatever the data and however it is cut into
// chunks. The encoder's search structure is free to change; this is what
// holds it to the stream. The data is generated here (text, binary, runs,
// random bytes, data aimed at the encoder's hash) and, where the machine
// has them, real files of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/instances.h"
#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/colliding_keys.h"
#include "support/library_state.h"
#include "support/writer_helpers.h"
#include "zqwin32.h"

namespace zqtest {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFileCap = 400000;  // bytes taken from one kind of system file

// Up to cap bytes of the regular files among paths, in order.
Bytes gather(const std::vector<fs::path>& paths, size_t cap) {
  Bytes out;
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (out.size() >= cap || !fs::is_regular_file(p, ec)) continue;
    Bytes more = read_file(p.string());
    more.resize(std::min(more.size(), cap - out.size()));
    append(out, more);
  }
  return out;
}

// The regular files directly in dir whose name passes keep, sorted.
std::vector<fs::path> files_in(const fs::path& dir, bool (*keep)(const std::string&)) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec) && keep(e.path().filename().string())) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Compressed files: the gzip files of the system's package documentation.
std::vector<fs::path> gzip_docs() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator("/usr/share/doc", ec)) {
    for (const fs::path& p : files_in(dir.path(), [](const std::string& n) { return n.ends_with(".gz"); })) out.push_back(p);
    if (out.size() >= 200) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Sample {
  std::string what;
  Bytes data;
};

std::vector<Sample> system_samples() {
  std::vector<Sample> out;
  auto add = [&](const std::string& what, Bytes data) {
    if (data.size() >= 1000) out.push_back({what, std::move(data)});
  };
  add("licence texts", gather(files_in("/usr/share/common-licenses", [](const std::string&) { return true; }), kFileCap));
  add("C headers", gather(files_in("/usr/include", [](const std::string& n) { return n.ends_with(".h"); }), kFileCap));
  add("word list", gather({"/usr/share/dict/words"}, kFileCap));
  add("programs", gather({"/usr/bin/ls", "/usr/bin/bash", "/usr/bin/cmake", "/usr/bin/perl"}, kFileCap));
  add("shared library", gather({"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                "/lib/x86_64-linux-gnu/libc.so.6"},
                               kFileCap));
  add("gzip files", gather(gzip_docs(), kFileCap));
  return out;
}

Bytes repeated(const std::string& unit, size_t size) {
  Bytes out;
  while (out.size() < size) out.push_back(static_cast<uint8_t>(unit[out.size() % unit.size()]));
  return out;
}

class EncoderDifferential : public LibraryTest {
 protected:
  // The data area of the one entry of an archive whose data was fed in
  // chunks of chunk bytes: the method-18 stream as the encoder made it,
  // also when the entry grew (FLS_ZQC's report of that is not followed up,
  // so the stream stays in the file).
  Bytes stream_of(const Bytes& data, size_t chunk) {
    const std::string path = dir.file("d.zq");
    EXPECT_EQ(INIT_ZQC(path.c_str()), 0);
    EXPECT_EQ(HDR_ZQC("entry"), 0);
    feed(data, chunk);
    FLS_ZQC();
    EXPECT_EQ(END_ZQC(), 0) << WZQERR();
    return first_data_area(read_file(path));
  }

  void expect_reference_stream(const Sample& s, std::vector<size_t> chunks) {
    SCOPED_TRACE(s.what + ", " + std::to_string(s.data.size()) + " bytes");
    const Bytes expected = encode18(s.data);
    for (size_t chunk : chunks) {
      const Bytes got = stream_of(s.data, chunk);
      ASSERT_EQ(got.size(), expected.size()) << "chunks of " << chunk;
      EXPECT_TRUE(got == expected) << "chunks of " << chunk << ": the streams differ from byte "
                                   << (std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin());
    }
  }

  TempDir dir;
};

TEST_F(EncoderDifferential, GeneratedDataOfEveryKind) {
  Bytes run_then_text(200000, 'x');
  append(run_then_text, sample_text(100000));
  const std::vector<Sample> samples = {
      {"one byte", {0x41}},
      {"text", sample_text(300000)},
      {"binary with runs", sample_binary(300000, 5)},
      {"random bytes, many clears", random_bytes(700000, 9)},
      {"a run of one byte", Bytes(300000, 'a')},
      {"two alternating bytes", repeated("ab", 300000)},
      {"three bytes in turn", repeated("\x01\x02\x03", 200000)},
      {"every byte pair once", distinct_pairs()},
      {"a run, then text", run_then_text},
  };
  for (const Sample& s : samples) expect_reference_stream(s, {32767, 1, 7, 4093});
}

TEST_F(EncoderDifferential, RealFilesOfTheSystem) {
  const std::vector<Sample> samples = system_samples();
  if (samples.empty()) GTEST_SKIP() << "none of the system files is here";
  for (const Sample& s : samples) {
    std::cout << "[ info     ] " << s.what << ": " << s.data.size() << " bytes\n";
    expect_reference_stream(s, {32767, 7, 4093});
  }
}

TEST_F(EncoderDifferential, DataAimedAtTheHashSpillsIntoTheFallbackAndKeepsTheStream) {
  const Sample s{"colliding keys", colliding_keys()};
  expect_reference_stream(s, {32767, 3});
  // The data did what it was made for: the last dictionary (no clear came)
  // holds many strings whose window was full.
  const uint32_t spilled = zq::g_legacy.writer.dictionary.fallback_entries;
  std::cout << "[ info     ] " << s.data.size() << " bytes, " << spilled << " strings in the fallback lists\n";
  EXPECT_GT(spilled, 1000u);
}

TEST_F(EncoderDifferential, EntriesInOneArchiveEachStartAFreshDictionary) {
  // More entries than the hash table has generations, so its slots are
  // zeroed and reused on the way; each entry's stream must be the reference
  // one for its own bytes.
  std::vector<WrittenEntry> entries;
  for (int k = 0; k < 40; ++k) {
    Bytes data = k % 3 == 0 ? sample_text(5000 + 3000 * static_cast<size_t>(k))
                 : k % 3 == 1 ? repeated(std::string("entry ") + std::to_string(k) + " ", 20000)
                              : Bytes(1000 * static_cast<size_t>(k), static_cast<uint8_t>(k));
    entries.push_back({"e" + std::to_string(k), std::move(data)});
  }
  const std::string path = dir.file("many.zq");
  write_archive(path, entries, 5000);
  const Bytes file = read_file(path);
  size_t at = kArchiveHeader;
  for (const WrittenEntry& e : entries) {
    SCOPED_TRACE(e.path);
    ASSERT_LE(at + kEntryHeader, file.size());
    const EntryHeaderFields h = entry_header(file, at);
    const size_t stored = h.stored_size;
    ASSERT_EQ(h.method, 18);
    ASSERT_LE(at + kEntryHeader + stored, file.size());
    const Bytes area(file.begin() + static_cast<long>(at + kEntryHeader),
                     file.begin() + static_cast<long>(at + kEntryHeader + stored));
    EXPECT_TRUE(area == encode18(e.data));
    at += kEntryHeader + stored;
  }
}

}  // namespace
}  // namespace zqtest
