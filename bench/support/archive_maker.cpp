#include "support/archive_maker.h"

#include <cstdio>
#include <stdexcept>

namespace zqbench {

namespace {

// Child table of an LZW dictionary: child[code * 256 + byte], 0 for none.
class Trie {
 public:
  explicit Trie(size_t codes) : child_(codes * 256, 0) {}
  uint16_t find(uint32_t code, uint8_t byte) const { return child_[code * 256 + byte]; }
  void add(uint32_t code, uint8_t byte, uint16_t entry) { child_[code * 256 + byte] = entry; }
  void clear() { std::fill(child_.begin(), child_.end(), 0); }

 private:
  std::vector<uint16_t> child_;
};

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(uint32_t value, int width) {
    acc_ = acc_ << width | value;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> bits_));
    }
    acc_ &= (1u << bits_) - 1;
  }

 private:
  Bytes& out_;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

uint16_t crc16(const Bytes& data) {
  uint16_t crc = 0xFFFF;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return crc;
}

void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

Bytes encode_method16(const Bytes& data) {
  if (data.empty()) throw std::invalid_argument("no data");
  std::vector<uint16_t> codes;
  Trie trie(4096);
  uint32_t next = 256;
  uint32_t current = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    if (uint16_t found = trie.find(current, data[i])) {
      current = found;
      continue;
    }
    codes.push_back(static_cast<uint16_t>(current));
    if (next <= 4092) {
      trie.add(current, data[i], static_cast<uint16_t>(next++));
    } else {
      codes.push_back(4093);
      trie.clear();
      next = 256;
    }
    current = data[i];
  }
  codes.push_back(static_cast<uint16_t>(current));
  codes.push_back(4094);
  Bytes out;
  BitWriter w(out);
  for (uint16_t c : codes) w.put(c, 12);
  w.put(0, 4);
  return out;
}

Bytes encode_method18(const Bytes& data) {
  if (data.empty()) throw std::invalid_argument("no data");
  const uint32_t capacity = (1u << 15) - 3;
  Bytes out = {15};
  BitWriter w(out);
  Trie trie(1u << 15);
  int width = 9;
  uint32_t next = 257;
  auto emit = [&](uint32_t code) {
    while (code >= (1u << width)) {
      w.put(256, width);
      w.put(1, width);
      ++width;
    }
    w.put(code, width);
  };
  uint32_t current = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    if (uint16_t found = trie.find(current, data[i])) {
      current = found;
      continue;
    }
    emit(current);
    trie.add(current, data[i], static_cast<uint16_t>(next++));
    if (next > capacity) {
      w.put(256, width);
      w.put(2, width);
      trie.clear();
      next = 257;
      width = 9;
    }
    current = data[i];
  }
  emit(current);
  for (uint32_t code : {256u, 0u, 0u, 0u, 0u}) w.put(code, width);
  return out;
}

size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length) {
  Bytes payload = method == 0 ? data : method == 16 ? encode_method16(data) : encode_method18(data);
  Bytes file = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A, 4, 17, 17, 0, 1, 0};
  put16(file, 1);
  file.push_back(4);
  for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
  file.insert(file.end(), 28, 0xFF);
  put32(file, static_cast<uint32_t>(data.size()));
  put32(file, static_cast<uint32_t>(payload.size()));
  file.push_back(static_cast<uint8_t>(method));
  put16(file, line_length);
  put16(file, crc16(data));
  put16(file, 0);
  file.insert(file.end(), payload.begin(), payload.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  std::fclose(f);
  return payload.size();
}

}  // namespace zqbench
