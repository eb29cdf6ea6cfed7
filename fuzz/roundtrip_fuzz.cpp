// Writes the fuzzer's data into an archive through the writer exports, cut
// into chunks as the leading bytes say, reads it back through the reader
// exports and traps unless every byte, size, CRC and method comes back as
// it must, and unless the archive is the same one the data makes when it is
// fed whole.
//
// Input: byte 0 (bit 0: two entries, the rest: where the data is split
// between them), bytes 1-2 and 3-4 (two chunk sizes, 1 to 65536, used in
// turn), then the data.
//
// The archives are files in memory (memory_files.h): the writer's sync and
// rename and the reader's reads go through the library's file layer as on
// disk, but cost no disk I/O.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_files.h"
#include "zqwin32.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// CRC-16/MCRF4XX, one table lookup a byte; the table is made bit by bit so
// that it owes nothing to the library's own.
uint16_t crc16(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      uint16_t crc = static_cast<uint16_t>(byte);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
      t[byte] = crc;
    }
    return t;
  }();
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(crc >> 8 ^ table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint16_t longest_line(const uint8_t* p, size_t n) {
  uint32_t longest = 0, current = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      current = 0;
    } else if (++current > longest) {
      longest = current;
    }
  }
  return static_cast<uint16_t>(longest);
}

struct Part {
  const uint8_t* data;
  size_t size;
  bool expanded;
};

void feed(const Part& part, const size_t chunk[2]) {
  size_t at = 0;
  for (int turn = 0; at < part.size; turn ^= 1) {
    size_t n = std::min(chunk[turn], part.size - at);
    check(DO_ZQC(part.data + at, static_cast<int>(n)) == 0);
    at += n;
  }
}

// Writes the parts as entries "e0", "e1", ... and notes which expanded.
void write_archive(const std::string& path, Part* parts, int count, const size_t chunk[2]) {
  check(INIT_ZQC(path.c_str()) == 0);
  for (int k = 0; k < count; ++k) {
    std::string name = "e" + std::to_string(k);
    check(HDR_ZQC(name.c_str()) == 0);
    feed(parts[k], chunk);
    parts[k].expanded = false;
    if (FLS_ZQC() != 0) {
      check(WZQERR() == ZQ_ERR_EXPANDED);
      parts[k].expanded = true;
      check(RESTART_ZQC() == 0);
      feed(parts[k], chunk);
      check(FLS_ZQC() == 0);
    }
  }
  check(END_ZQC() == 0);
}

// The entry being read back: each byte delivered is checked against the
// data as it comes, so a wrong or surplus byte traps at once.
const Part* g_expected;
size_t g_taken;
int ZQ_CALL take(int byte) {
  check(g_taken < g_expected->size && static_cast<uint8_t>(byte) == g_expected->data[g_taken]);
  ++g_taken;
  return 0;
}

void read_back(const std::string& path, const Part* parts, int count) {
  check(INIT_ZQD(path.c_str()) == 0);
  for (int k = 0; k < count; ++k) {
    EntryInfo e = *(k == 0 ? GET_FN_ZQD() : NETX_ZQD());
    const Part& p = parts[k];
    check(e.name == "e" + std::to_string(k));
    check(e.original_size == p.size && e.crc == crc16(p.data, p.size));
    check(e.line_length == longest_line(p.data, p.size) && e.extra_length == 0);
    if (p.size == 0 || p.expanded) {
      check(e.method == 0 && e.stored_size == p.size);
    } else {
      check(e.method == 18 && e.stored_size <= p.size);
    }
    check(HDR_ZQD(e.name, 0) == 0);
    g_expected = &p;
    g_taken = 0;
    check(DO_ZQD(take) == 0);
    check(FLS_ZQD() == 0);
    check(g_taken == p.size);
  }
  NETX_ZQD();
  check(WZQERR() == ZQ_ERR_NO_MORE);
  check(END_ZQD() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static zqfuzz::MemoryFiles files;
  if (size < 5) return 0;
  const uint8_t* data = input + 5;
  size -= 5;
  const size_t chunk[2] = {1 + size_t{input[1]} + size_t{input[2]} * 256, 1 + size_t{input[3]} + size_t{input[4]} * 256};
  int count = 1;
  Part parts[2] = {{data, size, false}, {}};
  if (input[0] & 1) {
    size_t split = size * (input[0] >> 1) / 127;
    parts[0] = {data, split, false};
    parts[1] = {data + split, size - split, false};
    count = 2;
  }

  const std::string cut = "cut.zq", whole = "whole.zq";
  files.clear();
  write_archive(cut, parts, count, chunk);
  // The temporary archive took the archive's name and nothing stays open.
  check(files.names() == std::vector<std::string>{cut} && files.open_handles() == 0);
  read_back(cut, parts, count);
  check(files.open_handles() == 0);

  Part again[2] = {parts[0], parts[1]};
  const size_t all[2] = {size + 1, size + 1};
  write_archive(whole, again, count, all);
  check(again[0].expanded == parts[0].expanded && again[1].expanded == parts[1].expanded);
  const zqfuzz::Bytes *first = files.find(cut), *second = files.find(whole);
  check(files.names().size() == 2 && files.open_handles() == 0 && first && second);
  check(*first == *second);
  return 0;
}
