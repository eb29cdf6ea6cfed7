/*
 * Builds an archive of one entry in memory with the test suite's builders, writes it out whole and
 * returns the size of the entry's coded data. One function codes the data as it stands, the other
 * first cuts it into records with their lengths in front.
 */
#include "support/archive_maker.h"

#include "support/archive_builder.h"
#include "support/code_streams.h"

namespace zqbench {

size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length) {
  // Methods other than 0 and 16 are coded as 18.
  zqtest::TestEntry entry =
      method == 0    ? zqtest::stored_entry("data", data)
      : method == 16 ? zqtest::coded_entry("data", 16, data, zqtest::encode16(data))
                     : zqtest::coded_entry("data", 18, data, zqtest::encode18(data));
  entry.line_length = line_length;
  zqtest::TestArchive archive;
  archive.entries = {entry};
  zqtest::write_file(path, archive.bytes());
  return entry.data.size();
}

size_t write_record_archive(const std::string& path, const Bytes& data, int method, size_t record_length) {
  Bytes records;
  // record_length must lie between 1 and 65535: 0 would never advance, and more would overflow the
  // two length bytes, high byte first.
  for (size_t at = 0; at < data.size(); at += record_length) {
    const size_t n = data.size() - at < record_length ? data.size() - at : record_length;
    records.push_back(static_cast<uint8_t>(n >> 8));
    records.push_back(static_cast<uint8_t>(n));
    records.insert(records.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + n));
  }
  zqtest::TestEntry entry = zqtest::coded_entry(
      "data", static_cast<uint8_t>(method), records, method == 16 ? zqtest::encode16(records) : zqtest::encode18(records));
  // 100 data bytes in records of 72 and 28 give 104 bytes to code, yet 100 here.
  entry.original_size = static_cast<uint32_t>(data.size());
  entry.extra = {0x01, 0x80, 0x00, 0x00, 0x00, 0x00};  // the record descriptor: mode 0x80
  zqtest::TestArchive archive;
  archive.variant = 19;
  archive.entries = {entry};
  zqtest::write_file(path, archive.bytes());
  return entry.data.size();
}

}  // namespace zqbench
