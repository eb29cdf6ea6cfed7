// Writes the fuzzer's seed archives into the directory given: small valid
// archives of every method, a record-oriented one, a file holding two
// archives, a method-18 entry that decodes to far more than its header
// says, and one that decodes to several of the handle API's output blocks.
#include <cstdio>
#include <string>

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

  // A 57 KB method-18 stream whose codes each make the string one longer
  // than the code before, up to 32,510 bytes, then repeat the longest, about
  // 17,000:1 per code: it decodes to over 500 MB, while the header claims
  // the first 4,096 bytes. The reader must stop at the first byte beyond
  // them instead of decoding the rest.
  TestArchive high;
  high.entries = {coded_entry("many", 18, Bytes(4096, 'a'), long_run18(64))};
  write_file(dir + "/high_ratio.zq", high.bytes());

  // An entry of 200,000 bytes in 3 KB: long runs, LF among them, so that a
  // block sink gets several full blocks and a stop can fall between them.
  Bytes runs;
  for (uint8_t c : {'a', '\n', 'b', ' '}) runs.insert(runs.end(), 50000, c);
  TestArchive blocks;
  blocks.entries = {coded_entry("blocks", 18, runs, encode18(runs))};
  blocks.entries[0].line_length = 72;
  write_file(dir + "/blocks.zq", blocks.bytes());
  return 0;
}
