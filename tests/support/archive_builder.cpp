/*
 * Turns hand-set archive descriptions into bytes and gives tests the file helpers to put them on
 * disk. TestArchive::bytes writes the header, then the entries in vector order, with byte_order
 * choosing the layout of the multi-byte fields. Counts and lengths left negative follow the real
 * contents; others are written as given, so a header can disagree with its data.
 */
#include "support/archive_builder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zqtest {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Works from the low bit up, with no final inversion. Empty data gives 0xFFFF, the default crc of
// a TestEntry.
uint16_t crc16(const Bytes& data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

// stored_size stays -1 and so follows data if a test changes it later; original_size and crc do
// not.
TestEntry stored_entry(const std::string& name, const Bytes& data) {
  TestEntry e;
  e.name = name;
  e.original_size = static_cast<uint32_t>(data.size());
  e.method = 0;
  e.crc = crc16(data);
  e.data = data;
  return e;
}

// The two must be different vectors: insert may not take a range from the vector it grows.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

namespace {

void put16(Bytes& out, uint16_t v, bool little) {
  if (little) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
}

void put32(Bytes& out, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) {
    int shift = little ? 8 * i : 8 * (3 - i);
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

}  // namespace

Bytes header_bytes(const TestArchive& a) {
  const uint8_t fixed[] = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, a.format_version, a.writer_level,
                           a.variant, a.ebcdic_names, a.byte_order, a.no_verify};
  Bytes out(fixed, fixed + sizeof fixed);
  out.reserve(sizeof fixed + 2);
  int count = a.entry_count >= 0 ? a.entry_count : static_cast<int>(a.entries.size());
  // Any nonzero byte_order means little-endian here, though the header holds the value itself.
  put16(out, static_cast<uint16_t>(count), a.byte_order != 0);
  return out;
}

Bytes entry_bytes(const TestEntry& e, bool little) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(e.name_length >= 0 ? e.name_length : static_cast<int>(e.name.size())));
  // The name field is always 32 bytes: a 40-byte name is cut, yet its length byte still says 40.
  for (size_t i = 0; i < 32; ++i) out.push_back(i < e.name.size() ? static_cast<uint8_t>(e.name[i]) : 0xFF);
  put32(out, e.original_size, little);
  put32(out, static_cast<uint32_t>(e.stored_size >= 0 ? e.stored_size : static_cast<int64_t>(e.data.size())),
        little);
  out.push_back(e.method);
  put16(out, e.line_length, little);
  put16(out, e.crc, little);
  put16(out, static_cast<uint16_t>(e.extra_length >= 0 ? e.extra_length : static_cast<int>(e.extra.size())),
        little);
  // Both go out whole, whatever lengths were declared above.
  append(out, e.extra);
  append(out, e.data);
  return out;
}

Bytes TestArchive::bytes() const {
  Bytes out = header_bytes(*this);
  for (const TestEntry& e : entries) append(out, entry_bytes(e, byte_order != 0));
  return out;
}

TempDir::TempDir() {
  // mkdtemp needs the six trailing X's and overwrites them in place, hence a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "zqtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zqtest
