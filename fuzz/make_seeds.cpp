// Writes the fuzzer's seed archives into the directory given: small valid
// archives of every method, a record-oriented one, a file holding two
// archives, and a method-18 entry that decodes to far more than its header
// says.
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"

using namespace zqtest;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zq_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  Bytes text = sample_text(400);
  Bytes binary = sample_binary(300, 4);

  TestArchive stored;
  stored.entries = {stored_entry("readme.txt", text), stored_entry("empty", {})};
  stored.entries[0].line_length = 40;
  write_file(dir + "/stored.zq", stored.bytes());

  TestArchive m18;
  m18.entries = {coded_entry("text", 18, text, encode18(text)),
                 coded_entry("small", 18, binary, encode18(binary, 9, false))};
  write_file(dir + "/method18.zq", m18.bytes());

  TestArchive m16;
  m16.byte_order = 0;
  m16.entries = {coded_entry("text", 16, text, encode16(text)), coded_entry("bin", 16, binary, encode16(binary))};
  write_file(dir + "/method16.zq", m16.bytes());

  Bytes records = {0x00, 0x03, 'A', 'B', 'C', 0x00, 0x00, 0x00, 0x02, 'D', 0x25};
  Bytes words = {0x00, 0x09, 0x00, 0x07, 0x00, 0x00, 'x', 'y', 'z', 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
  TestArchive rec;
  rec.variant = 19;
  rec.ebcdic_names = 1;
  TestEntry r80 = coded_entry("\xD9\xC5\xC3", 18, records, encode18(records));
  r80.original_size = 5;
  r80.line_length = 3;
  r80.extra = {0, 0x80, 0, 0, 0, 0, 0x33, 0x31, 2, 'h', 'i', 0x90};
  TestEntry r40 = stored_entry("\xE6\xD6", words);
  r40.original_size = 3;
  r40.extra = {0, 0x40, 0, 0, 0, 0};
  rec.entries = {r80, r40};
  write_file(dir + "/records.zq", rec.bytes());

  TestArchive first;
  first.entries = {stored_entry("one", bytes_of("first archive\n"))};
  TestArchive second;
  second.byte_order = 0;
  second.variant = 18;
  second.entries = {coded_entry("Two", 18, text, encode18(text)), coded_entry("Three", 16, binary, encode16(binary))};
  Bytes both = first.bytes();
  append(both, bytes_of("between"));
  append(both, second.bytes());
  write_file(dir + "/two_archives.zq", both);

  // Every code names the string one longer than the code before ("a",
  // "aa", "aaa", ...: each is the code about to be assigned), up to the
  // last code the dictionary holds, a string of 32,510 bytes; then that code
  // again 64 times, each 15-bit code 17,000 times its size in output. The
  // 57 KB stream would decode to over 500 MB, while the header claims the
  // first 4,096 bytes: the reader must stop at the first byte beyond them.
  const uint16_t last_code = (1u << 15) - 3;
  std::vector<Code> codes = {{'a', 9}};
  int width = 9;
  auto emit = [&](uint16_t code) {
    while (code >= (1u << width)) {
      codes.push_back({256, width});  // widen pair
      codes.push_back({1, width});
      ++width;
    }
    codes.push_back({code, width});
  };
  for (uint32_t code = 257; code <= last_code; ++code) emit(static_cast<uint16_t>(code));
  for (int k = 0; k < 64; ++k) emit(last_code);
  for (uint16_t code : {256, 0, 0, 0, 0}) codes.push_back({code, width});  // end pair and padding
  TestArchive high;
  high.entries = {coded_entry("many", 18, Bytes(4096, 'a'), pack18(15, codes))};
  write_file(dir + "/high_ratio.zq", high.bytes());
  return 0;
}
