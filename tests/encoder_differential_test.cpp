// The library's method-18 encoder against the reference encoder of
// support/code_streams (a plain map from (code, byte) to code): the streams
// must be the same bit for bit, whatever the data and however it is cut into
// chunks. The encoder's search structure is free to change; this is what
// holds it to the stream. The data is generated here (text, binary, runs,
// random bytes, data aimed at the encoder's hash) and taken from real files
// of every kind that the project ships or builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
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

constexpr size_t kFileCap = 400000;  // bytes taken from one kind of file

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

using KeepName = bool (*)(const std::string&);

// The regular files (not links to them) whose name passes keep, sorted.
template <class Iterator>
std::vector<fs::path> files_of(const std::vector<fs::path>& dirs, KeepName keep) {
  std::vector<fs::path> out;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    for (const auto& e : Iterator(dir, ec)) {
      if (!e.is_symlink(ec) && e.is_regular_file(ec) && keep(e.path().filename().string())) out.push_back(e.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}
// Directly in dir.
std::vector<fs::path> files_in(const fs::path& dir, KeepName keep) { return files_of<fs::directory_iterator>({dir}, keep); }
// Anywhere under the directories.
std::vector<fs::path> files_under(const std::vector<fs::path>& dirs, KeepName keep) {
  return files_of<fs::recursive_directory_iterator>(dirs, keep);
}

// A word list as a dictionary file holds one: every word (a run of two or
// more letters) of text once, sorted, one a line.
Bytes word_list(const Bytes& text) {
  std::set<std::string> words;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const uint8_t c = i < text.size() ? text[i] : 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += static_cast<char>(c);
      continue;
    }
    if (word.size() >= 2) words.insert(word);
    word.clear();
  }
  Bytes out;
  for (const std::string& w : words) append(out, bytes_of(w + "\n"));
  return out;
}

struct Sample {
  std::string what;
  Bytes data;
};

// Prose, C and C++ headers, a word list and compressed data from the
// sources; machine code from the build, which has the zq program only
// when the tool is built.
std::vector<Sample> real_samples() {
  const fs::path source = ZQ_SOURCE_DIR;
  const fs::path build = ZQ_BINARY_DIR;
  std::vector<Sample> out;
  auto add = [&](const std::string& what, Bytes data) {
    if (data.size() >= 1000) out.push_back({what, std::move(data)});
  };
  const Bytes prose = gather({source / "README.md", source / "LICENSE", source / "docs" / "zq.1"}, kFileCap);
  const Bytes headers = gather(files_under({source / "include", source / "src", source / "tools"},
                                           [](const std::string& n) { return n.ends_with(".h"); }),
                               kFileCap);
  add("prose", prose);
  add("C and C++ headers", headers);
  Bytes words = prose;
  append(words, headers);
  add("word list", word_list(words));
  add("compressed data", encode18(headers));
  add("program", gather({build / "zq"}, kFileCap));
  add("libraries", gather(files_in(build, [](const std::string& n) { return n.starts_with("libzqwin32."); }), kFileCap));
  return out;
}

Bytes repeated(const std::string& unit, size_t size) {
  Bytes out;
  while (out.size() < size) out.push_back(static_cast<uint8_t>(unit[out.size() % unit.size()]));
  return out;
}

class EncoderDifferential : public LibraryTest {
 protected:
  // The method-18 stream as the encoder made it, also when the entry grew.
  Bytes stream_of(const Bytes& data, size_t chunk) {
    return first_data_area(method18_attempt(dir.file("d.zq"), data, chunk));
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
  // 900 bytes of distinct pairs assign codes up to 1155 while emitting only
  // roots; the pair at 800 and 801 is code 257 + 800. Matching it again makes
  // that code due at width 9, so two widen pairs go before it: as the final
  // code, or inside the data. The pair at 254 and 255 is code 511, which
  // matched again after 301 bytes (the pair that leads to it is new there)
  // is the final code and still fits width 9: no widen pair goes before it.
  const Bytes pairs = distinct_pairs();
  const auto matched_again = [&](size_t length, size_t at) {
    Bytes out(pairs.begin(), pairs.begin() + static_cast<long>(length));
    out.push_back(pairs[at]);
    out.push_back(pairs[at + 1]);
    return out;
  };
  const Bytes due_last = matched_again(900, 800);
  Bytes due_inside = due_last;
  due_inside.push_back(pairs[801]);
  const std::vector<Sample> samples = {
      {"one byte", {0x41}},
      {"text", sample_text(300000)},
      {"binary with runs", sample_binary(300000, 5)},
      {"random bytes, many clears", random_bytes(700000, 9)},
      {"a run of one byte", Bytes(300000, 'a')},
      {"two alternating bytes", repeated("ab", 300000)},
      {"three bytes in turn", repeated("\x01\x02\x03", 200000)},
      {"every byte pair once", pairs},
      {"code 1057 due at width 9, last", due_last},
      {"code 1057 due at width 9, inside", due_inside},
      {"code 511 last, in width 9", matched_again(301, 254)},
      {"a run, then text", run_then_text},
  };
  for (const Sample& s : samples) expect_reference_stream(s, {32767, 1, 7, 4093});
}

TEST_F(EncoderDifferential, RealFilesOfEveryKind) {
  const std::vector<Sample> samples = real_samples();
  // The sources give four kinds whatever was built.
  ASSERT_GE(samples.size(), 4u);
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
