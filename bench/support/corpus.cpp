/*
 * Fills a buffer of exactly the size asked from files of the machine, or from a generator when
 * those give too little. Sorted file lists and fixed seeds keep the input the same from run to run
 * on one machine.
 */
#include "support/corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace zqbench {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> regular_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // A directory that can't be opened gives an empty list, which leads the callers to generated
  // data.
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    std::error_code ignored;
    if (item.is_regular_file(ignored) && !item.is_symlink(ignored)) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void append_file(Bytes& out, const fs::path& file, size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::istreambuf_iterator<char> it(in), end;
  for (size_t n = 0; it != end && n < limit; ++it, ++n) out.push_back(static_cast<uint8_t>(*it));
}

Bytes generated_text(size_t size) {
  static const char* const words[] = {"the ", "program ", "is ", "free ", "software; ", "you ", "can ",
                                      "redistribute ", "it ", "and/or ", "modify ", "under ", "terms.\n"};
  std::mt19937 random(1);
  Bytes out;
  while (out.size() < size) {
    for (const char* p = words[random() % 13]; *p != '\0'; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  // The last word may run past size, so cut it.
  out.resize(size);
  return out;
}

Bytes generated_binary(size_t size) {
  std::mt19937 random(2);
  Bytes out;
  while (out.size() < size) {
    // Mostly small values and zero runs, as in machine code and tables.
    uint32_t r = random();
    // A run of 0 to 63 zeros: r = 130 adds two.
    if (r % 5 == 0) {
      out.insert(out.end(), r % 64, 0);
    } else {
      out.push_back(static_cast<uint8_t>(r % 7 == 0 ? r >> 8 : (r >> 8) % 32));
    }
  }
  out.resize(size);
  return out;
}

}  // namespace

Bytes text_corpus(size_t size) {
  Bytes one_round;
  for (const fs::path& f : regular_files("/usr/share/common-licenses")) append_file(one_round, f, size);
  // This also keeps an empty round from looping forever below.
  if (one_round.size() < 4096) return generated_text(size);
  Bytes out;
  while (out.size() < size) out.insert(out.end(), one_round.begin(), one_round.end());
  out.resize(size);
  return out;
}

Bytes binary_corpus(size_t size) {
  Bytes out;
  for (const fs::path& f : regular_files("/usr/bin")) {
    if (out.size() >= size) break;
    // At most 1 MiB per file, so 8 MiB mixes at least eight programs.
    append_file(out, f, std::min<size_t>(size - out.size(), 1 << 20));
  }
  // A partial collection is dropped, not topped up.
  if (out.size() < size) return generated_binary(size);
  return out;
}

}  // namespace zqbench
