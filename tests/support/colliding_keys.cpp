#include "support/colliding_keys.h"

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "writer/encoder_dictionary.h"

namespace zqtest {

namespace {

// A model of the encoder's dictionary, to make data that creates chosen
// strings: it follows the bytes given to it as the encoder would.
class DictionaryModel {
 public:
  void feed(uint8_t b) {
    data_.push_back(b);
    if (!started_) {
      started_ = true;
      prefix_ = b;
      return;
    }
    const uint32_t key = prefix_ << 8 | b;
    if (auto found = codes_.find(key); found != codes_.end()) {
      prefix_ = found->second;
      return;
    }
    const uint32_t code = next_++;
    codes_[key] = code;
    strings_[code] = string_of(prefix_);
    strings_[code].push_back(b);
    prefix_ = b;
  }

  bool has(uint32_t prefix, uint8_t b) const { return codes_.count(prefix << 8 | b) != 0; }

  // Makes the dictionary assign (prefix, b), or find it, prefix being an
  // assigned code: the match must start afresh at the first byte of
  // prefix's string; then the rest of the string follows (its every
  // beginning is in the dictionary, so the match runs exactly to prefix),
  // then b. The first byte starts afresh when the match so far has no
  // extension by it; otherwise a byte y goes first that the match so far
  // has no extension by and that has none by the first byte. False when no
  // such byte is left.
  bool make(uint32_t prefix, uint8_t b) {
    const Bytes s = string_of(prefix);
    if (!has(prefix_, s[0])) return feed_all(s, b);
    for (int y = 0; y < 256; ++y) {
      const uint8_t yb = static_cast<uint8_t>(y);
      if (has(prefix_, yb) || has(yb, s[0])) continue;
      feed(yb);
      return feed_all(s, b);
    }
    return false;
  }

  uint32_t next_code() const { return next_; }
  const Bytes& data() const { return data_; }

 private:
  bool feed_all(const Bytes& s, uint8_t b) {
    for (uint8_t c : s) feed(c);
    feed(b);
    return true;
  }

  Bytes string_of(uint32_t code) const { return code < 256 ? Bytes{static_cast<uint8_t>(code)} : strings_.at(code); }

  Bytes data_;
  bool started_ = false;
  uint32_t prefix_ = 0;
  uint32_t next_ = 257;
  std::map<uint32_t, uint32_t> codes_;
  std::map<uint32_t, Bytes> strings_;
};

}  // namespace

Bytes colliding_keys() {
  DictionaryModel m;
  std::mt19937 random(5);
  for (int i = 0; i < 4000; ++i) m.feed(static_cast<uint8_t>(random() >> 24));
  // Every (code, byte) key of the codes assigned so far whose home slot is
  // among the first kRegion slots: about 14 keys a slot, so most of them
  // find their window full.
  constexpr uint32_t kRegion = 1024;
  std::vector<std::pair<uint32_t, uint8_t>> aimed;
  for (uint32_t code = 257; code < m.next_code(); ++code) {
    for (uint32_t b = 0; b < 256; ++b) {
      if (zq::home_slot(zq::term_of(code), zq::byte_term(b)) < kRegion) aimed.push_back({code, static_cast<uint8_t>(b)});
    }
  }
  std::vector<std::pair<uint32_t, uint8_t>> made;
  for (const auto& [code, b] : aimed) {
    if (m.next_code() > 30000) break;
    if (!m.has(code, b) && m.make(code, b)) made.push_back({code, b});
  }
  // Seek them again, in a new order each round so that what follows a
  // string is new to it: every search runs through the crowded region.
  for (int round = 0; round < 3; ++round) {
    std::shuffle(made.begin(), made.end(), random);
    for (const auto& [code, b] : made) {
      if (m.next_code() > 32000) break;
      m.make(code, b);
    }
  }
  return m.data();
}

}  // namespace zqtest
