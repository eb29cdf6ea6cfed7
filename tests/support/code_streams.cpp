/*
 * Builds LZW code streams: variable-width codes through BitWriter for method 18, fixed 12-bit
 * codes through pack12 for method 16. Both encoders extend the current match while (code << 8 |
 * next byte) is in their map, and otherwise send the code and add that key. In method 18, code 256
 * opens a pair whose second code is 0 to end, 1 to widen or 2 to clear, so entries start at 257.
 */
#include "support/code_streams.h"

#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace zqtest {

namespace {

// Bits gather in current_ and leave only as whole bytes; nothing flushes the rest. put(256, 9)
// sends 0x80 and keeps one zero bit, so a caller that needs its last code whole must add padding.
class BitWriter {
 public:
  void put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>(current_ << 1 | ((value >> i) & 1));
      if (++bits_ == 8) {
        out_.push_back(current_);
        current_ = 0;
        bits_ = 0;
      }
    }
  }
  Bytes& bytes() { return out_; }

 private:
  Bytes out_;
  uint8_t current_ = 0;
  int bits_ = 0;
};

}  // namespace

Bytes pack18(uint8_t max_bits, const std::vector<Code>& codes) {
  BitWriter w;
  w.bytes().push_back(max_bits);
  for (const Code& c : codes) w.put(c.value, c.width);
  return w.bytes();
}

std::vector<Code> in9(const std::vector<uint16_t>& values) {
  std::vector<Code> codes;
  for (uint16_t v : values) codes.push_back({v, 9});
  return codes;
}

Bytes long_run18(uint32_t repeats) {
  constexpr uint32_t kCapacity = (1u << 15) - 3;
  BitWriter w;
  w.bytes().push_back(15);
  int width = 9;
  w.put('a', width);
  auto put = [&](uint32_t code) {
    // The pair goes out in the old width, since a reader changes width only after it. Code 512 at
    // width 9 sends 256 and 1 in 9 bits, then itself in 10.
    while (code >= (1u << width)) {
      w.put(256, width);
      w.put(1, width);
      ++width;
    }
    w.put(code, width);
  };
  // Each code names the entry it completes, the previous string plus its own first byte: 257 is
  // "aa", 258 is "aaa".
  for (uint32_t code = 257; code <= kCapacity; ++code) put(code);
  for (uint32_t i = 0; i < repeats; ++i) put(kCapacity);
  w.put(256, width);
  w.put(0, width);
  w.put(0, width);  // padding, so the end pair's bits are all whole bytes
  return w.bytes();
}

uint64_t long_run18_size(uint32_t repeats) {
  constexpr uint64_t kLongest = (1u << 15) - 3 - 255;  // entry k is k - 255 bytes
  // The literal and the entries add up to 1 + 2 + ... + 32510 bytes; each repeat adds 32510 more.
  return kLongest * (kLongest + 1) / 2 + uint64_t{repeats} * kLongest;
}

// 0x123 and 0x456 become 12 34 56; 0x123 alone becomes 12 30.
Bytes pack12(const std::vector<uint16_t>& codes) {
  Bytes out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    uint16_t a = codes[i];
    uint16_t b = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(a >> 4));
    out.push_back(static_cast<uint8_t>((a & 0x0F) << 4 | (b >> 8)));
    if (i + 1 < codes.size()) out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

Bytes encode18(const Bytes& data, int max_bits, bool clear_when_full) {
  if (data.empty()) throw std::invalid_argument("encode18: no data");
  const uint32_t capacity = (1u << max_bits) - 3;
  BitWriter w;
  w.bytes().push_back(static_cast<uint8_t>(max_bits));
  std::map<uint32_t, uint16_t> dict;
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
    uint32_t key = current << 8 | data[i];
    auto found = dict.find(key);
    if (found != dict.end()) {
      current = found->second;
      continue;
    }
    // The code goes out before its key gets an entry. For "aaa", 97 is sent, "aa" becomes 257, and
    // 257 is sent next.
    emit(current);
    if (next <= capacity) {
      dict[key] = static_cast<uint16_t>(next++);
      if (next > capacity && clear_when_full) {
        // The clear pair still needs the current width, so the reset to 9 comes after it. data[i]
        // has not been sent yet and starts the first match of the new dictionary.
        w.put(256, width);
        w.put(2, width);
        dict.clear();
        next = 257;
        width = 9;
      }
    }
    current = data[i];
  }
  emit(current);
  // The zeros after the end pair push its last bits out of BitWriter, which drops an incomplete
  // byte.
  for (uint32_t code : {256u, 0u, 0u, 0u, 0u}) w.put(code, width);
  return w.bytes();
}

Bytes encode16(const Bytes& data, bool restart_when_full) {
  if (data.empty()) throw std::invalid_argument("encode16: no data");
  std::vector<uint16_t> codes;
  std::map<uint32_t, uint16_t> dict;
  uint32_t next = 256;
  uint32_t current = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    uint32_t key = current << 8 | data[i];
    auto found = dict.find(key);
    if (found != dict.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(static_cast<uint16_t>(current));
    if (next <= 4092) {
      // Filling entry 4092 sends nothing yet; the restart waits for the next failed match, whose
      // pair gets no entry. encode18 instead clears as soon as its last entry is assigned.
      dict[key] = static_cast<uint16_t>(next++);
    } else if (restart_when_full) {
      codes.push_back(4093);
      dict.clear();
      next = 256;
    }
    current = data[i];
  }
  codes.push_back(static_cast<uint16_t>(current));
  codes.push_back(4094);
  return pack12(codes);
}

TestEntry coded_entry(const std::string& name, uint8_t method, const Bytes& decoded, const Bytes& stream) {
  TestEntry e;
  e.name = name;
  e.original_size = static_cast<uint32_t>(decoded.size());
  e.method = method;
  e.crc = crc16(decoded);
  e.data = stream;
  return e;
}

TestEntry encoded_entry(const std::string& name, uint8_t method, const Bytes& data) {
  if (method == 0) return stored_entry(name, data);
  // Any method other than 0 and 16 is encoded as method 18.
  return coded_entry(name, method, data, method == 16 ? encode16(data) : encode18(data));
}

Bytes sample_text(size_t size) {
  static const char* const words[] = {"the ", "archive ", "holds ", "entries ", "of ", "text ",
                                      "and ", "data; ", "each ", "line ", "ends.\n", "0123 "};
  // A fixed seed and a generator whose output the standard defines give the same text on every
  // run.
  std::mt19937 random(11);
  Bytes out;
  while (out.size() < size) {
    const char* word = words[random() % 12];
    for (const char* p = word; *p != '\0' && out.size() < size; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  return out;
}

Bytes sample_binary(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    uint8_t b = static_cast<uint8_t>(random());
    // A run can be 0 long, in which case b is dropped and the loop draws again.
    size_t run = random() % 4 == 0 ? random() % 40 : 1;  // some runs, mostly noise
    for (size_t i = 0; i < run && out.size() < size; ++i) out.push_back(b);
  }
  return out;
}

}  // namespace zqtest
