// Builds archive files byte by byte for tests, independently of the
// library's writer, in either byte order and with any header values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zqtest {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text);
// Bytes written as a list of numbers: hex({0x06, 'M', 0x1A}).
Bytes hex(std::initializer_list<int> values);
uint16_t crc16(const Bytes& data);

struct TestEntry {
  std::string name;          // raw name bytes as stored
  int name_length = -1;      // -1: name.size()
  uint32_t original_size = 0;
  int64_t stored_size = -1;  // -1: data.size()
  uint8_t method = 0;
  uint16_t line_length = 0;
  uint16_t crc = 0xFFFF;
  int extra_length = -1;     // -1: extra.size()
  Bytes extra;
  Bytes data;
};

// A stored entry of data, with the right sizes and CRC.
TestEntry stored_entry(const std::string& name, const Bytes& data);

struct TestArchive {
  uint8_t format_version = 4;
  uint8_t writer_level = 17;
  uint8_t variant = 17;
  uint8_t ebcdic_names = 0;
  uint8_t byte_order = 1;
  uint8_t no_verify = 0;
  int entry_count = -1;  // -1: entries.size()
  std::vector<TestEntry> entries;

  Bytes bytes() const;
};

Bytes header_bytes(const TestArchive& archive);  // the 15 header bytes alone
Bytes entry_bytes(const TestEntry& entry, bool little_endian);

void append(Bytes& to, const Bytes& more);

// A directory under the system's temporary directory, removed with all its
// files when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const Bytes& data);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted

}  // namespace zqtest
