/*
 * Writes the JSON manifest in pieces, a head, entries and a tail, and reads such a text back into
 * a list of members. Reading runs on Parser, whose single position only moves forward through
 * recursive calls; each entry goes to member_of as soon as it is read, and the results gather in a
 * Top. parse_manifest then judges that Top and hands the members over only if everything passed.
 * Of an entry's fields the reader uses name_hex, member_size and member_sha256, so these must keep
 * their form when the writer changes.
 */
#include "commands/export_manifest.h"

#include <cstdio>
#include <cstring>

#include "archive/json.h"
#include "base/messages.h"
#include "commands/create_inputs.h"

namespace zqtool {

std::string manifest_entry_json(const ManifestEntry& m) {
  const zq_entry& e = m.entry;
  const zq_archive& a = m.archive;
  // A name that fills its whole array has no NUL at the end, so the search for one stops at the
  // array's size.
  const std::string name(e.name, strnlen(e.name, sizeof e.name));
  char numbers[512];
  // The crc is written twice, as a number and as at least four hex digits: 26 gives 26 and "001A".
  std::snprintf(numbers, sizeof numbers,
                "\"archive_index\": %u, \"archive_offset\": %llu, \"header_offset\": %llu, \"variant\": %u, "
                "\"byte_order\": \"%s\", \"ebcdic_names\": %s, \"method\": %u, \"original_size\": %u, "
                "\"stored_size\": %u, \"line_length\": %u, \"crc\": %u, \"crc_hex\": \"%04X\", ",
                e.archive_index, static_cast<unsigned long long>(e.archive_offset),
                static_cast<unsigned long long>(e.header_offset), a.variant,
                a.byte_order != 0 ? "little-endian" : "big-endian", a.ebcdic_names != 0 ? "true" : "false",
                e.method, e.original_size, e.stored_size, e.line_length, e.crc, e.crc);
  std::string conversions;
  // The first conversion gets only its opening quote, each later one a comma before it; none at
  // all leaves the list as [].
  for (const std::string& c : m.conversions) conversions += (conversions.empty() ? "\"" : ", \"") + c + "\"";
  // name_hex holds the bytes of the name, and it is what member_of reads back, not name.
  return "{\"name\": " + json_string(name) + ", \"name_hex\": \"" + hex_of(name) + "\", " + numbers +
         "\"extra_hex\": \"" + hex_of(m.extra) + "\", \"sha256\": \"" + m.sha256 + "\", \"conversions\": [" +
         conversions + "], \"member_size\": " + std::to_string(m.member_size) + ", \"member_sha256\": \"" +
         m.member_sha256 + "\"}";
}

std::string manifest_head(const std::string& archive_path) {
  // The text stops inside the open entries list, which manifest_tail closes. manifest_entry_json
  // adds no comma, so whoever joins the pieces puts one between entries.
  return std::string("{\n  \"manifest\": \"") + kManifestTag + "\",\n  \"version\": " +
         std::to_string(kManifestVersion) + ",\n  \"archive\": " + json_string(archive_path) +
         ",\n  \"entries\": [";
}

std::string manifest_tail() { return "\n  ]\n}\n"; }

namespace {

// A JSON value, as far as a manifest needs one: numbers are kept as their
// text, strings decoded.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // a number's text, a string's bytes
  bool truth = false;
  std::vector<Value> items;  // an array's items, or an object's values
  std::vector<std::string> keys;  // an object's keys, one for each of items

  // The first of equal keys wins. A value that is not an object has no keys and so gives nullptr.
  // The pointer is into items and lasts only as long as they stay unchanged.
  const Value* member(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &items[i];
    }
    return nullptr;
  }
};

// What the document's top level gives: its "manifest" and "version"
// values, and its entries already taken apart.
struct Top {
  // Stays false for a document that is sound JSON but no object, which document() accepts and
  // parse_manifest then refuses.
  bool object = false;
  Value tag;
  Value version;
  bool has_entries = false;
  // Holds the entries before the first bad one; once entry_why is set no more are added.
  std::vector<ManifestMember> members;
  std::string entry_why;  // what is wrong with the first bad entry
};

// Declared here because Parser::entries calls it before its definition below.
bool member_of(const Value& e, size_t index, ManifestMember* m, std::string* why);

// Recursive descent over the text, each step bounded by its end; nesting
// deeper than kMaxDepth is refused, so hostile text cannot exhaust the
// stack. No tree of the whole document is built: each entry is taken apart
// as soon as it is read and its values let go, anything else is checked
// and dropped but for the "manifest" and "version" values, and a document
// of more values than kMaxValues is refused, so memory and time stay in
// proportion to what a manifest of an archive can hold.
class Parser {
 public:
  // Only a reference is held, so the text must outlive the parser.
  explicit Parser(const std::string& text) : s_(text) {}

  // On failure the byte given is where reading stopped, which can be just past the character at
  // fault, since many steps take a character before judging it.
  bool document(Top* top, std::string* why) {
    if (!top_level(top)) {
      *why = error_ + " (at byte " + std::to_string(at_) + ")";
      return false;
    }
    space();
    if (at_ != s_.size()) {
      *why = "text after the document (at byte " + std::to_string(at_) + ")";
      return false;
    }
    return true;
  }

 private:
  // The top value is at depth 0 and depth 32 is still read, so 33 levels may nest.
  static constexpr int kMaxDepth = 32;
  // An entry of export's has 24 values (its object, 19 fields, and its
  // list of at most 4 conversions); room is left for a few dozen.
  static constexpr size_t kMaxKept = 64;
  // This allows 32 values per entry on average, half of what a single entry may hold, and one
  // entry's share more for the top level.
  static constexpr size_t kMaxValues = (kMaxEntries + 1) * kMaxKept / 2;

  // The top level: an object whose "entries" are read one by one, or any
  // other value, checked and dropped.
  bool top_level(Top* top) {
    space();
    if (at_ >= s_.size() || s_[at_] != '{') return value(nullptr, 0);
    top->object = true;
    // This is the first value read, so the count cannot pass its bound here.
    count(nullptr);
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    // The flags are needed because a "manifest" of null leaves the same kNull as a key never met;
    // a second one must still be dropped.
    bool have_tag = false;
    bool have_version = false;
    for (;;) {
      std::string key;
      if (!key_of(&key)) return false;
      // The first of a key counts, as an object's member() finds it.
      if (key == "manifest" && !have_tag) {
        have_tag = true;
        if (!kept(&top->tag, 1)) return false;
      } else if (key == "version" && !have_version) {
        have_version = true;
        if (!kept(&top->version, 1)) return false;
      } else if (key == "entries" && !top->has_entries) {
        top->has_entries = true;
        space();
        if (at_ < s_.size() && s_[at_] == '[') {
          if (!entries(top)) return false;
        } else {
          // Not a parse failure: the rest is still checked as JSON, and parse_manifest reports
          // this afterwards.
          top->entry_why = "it has no list of entries";
          if (!value(nullptr, 1)) return false;
        }
      } else if (!value(nullptr, 1)) {
        return false;
      }
      space();
      if (at_ >= s_.size()) return fail("the text ends early");
      const char c = s_[at_++];
      if (c == '}') return true;
      // After a comma the loop goes back to key_of, which wants a quote, so {"a": 1,} is refused.
      if (c != ',') return fail("not JSON");
    }
  }

  bool entries(Top* top) {
    count(nullptr);
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (size_t i = 0;; ++i) {
      // Reached only when a comma promises another entry: 65535 entries pass, and the next is
      // refused before it is read.
      if (i == kMaxEntries) return fail("it lists more than 65535 entries, the most an archive holds");
      // Made anew each round, so the values of only one entry are held at a time.
      Value item;
      // Depth 2, as the top object is at 0 and the list at 1.
      if (!kept(&item, 2)) return false;
      // After a bad entry the others are checked only as JSON. A syntax error further on therefore
      // takes precedence over entry_why.
      if (top->entry_why.empty()) {
        ManifestMember m;
        // member_of may leave m half filled when it fails, so m is added only on success.
        if (member_of(item, i, &m, &top->entry_why)) top->members.push_back(std::move(m));
      }
      space();
      if (at_ >= s_.size()) return fail("the text ends early");
      const char c = s_[at_++];
      if (c == ']') return true;
      if (c != ',') return fail("not JSON");
    }
  }

  // A value kept in *v, of at most kMaxKept values.
  bool kept(Value* v, int depth) {
    // The bound is for one kept value, so its count starts again while values_ runs on over the
    // whole document.
    kept_ = 0;
    return value(v, depth);
  }

  // Counts a value read, kept in v or not: false past a bound (told).
  bool count(const Value* v) {
    if (++values_ > kMaxValues) return fail("it holds more values than a manifest of 65535 entries has");
    // The kept value counts itself and everything nested in it: 64 pass and the 65th is refused.
    if (v != nullptr && ++kept_ > kMaxKept) return fail("an entry, or its manifest or version, holds more than 64 values");
    return true;
  }

  // Leaves the position just after the colon. Keys are not counted as values.
  bool key_of(std::string* key) {
    space();
    if (at_ >= s_.size() || s_[at_] != '"') return fail("not JSON");
    if (!string(key)) return false;
    space();
    if (at_ >= s_.size() || s_[at_] != ':') return fail("not JSON");
    ++at_;
    return true;
  }

  // Returns false so that a caller can fail and return in one statement.
  bool fail(const char* what) {
    error_ = what;
    return false;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  // Near the end of the text compare sees a shorter piece, which is unequal. What follows the word
  // is left to the caller: in [truex] the array meets x where it wants a comma or bracket.
  bool word(const char* w) {
    const std::string text(w);
    if (s_.compare(at_, text.size(), text) != 0) return fail("not JSON");
    at_ += text.size();
    return true;
  }

  // A value into *v, or checked and dropped when v is nullptr.
  bool value(Value* v, int depth) {
    // Checked before anything recurses, since array and object come back here with depth + 1.
    if (depth > kMaxDepth) return fail("nested too deeply");
    if (!count(v)) return false;
    space();
    if (at_ >= s_.size()) return fail("the text ends early");
    Value dropped;
    if (v == nullptr) v = &dropped;  // a scalar's alone: the items of one dropped are never kept
    // Taken after v is redirected, it tells array and object to pass nullptr on, so a dropped tree
    // is walked without being built.
    const bool keep = v != &dropped;
    const char c = s_[at_];
    if (c == '{') return object(v, keep, depth);
    if (c == '[') return array(v, keep, depth);
    if (c == '"') {
      v->kind = Value::kString;
      return string(&v->text);
    }
    if (c == 't' || c == 'f') {
      v->kind = Value::kBool;
      v->truth = c == 't';
      return word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v->kind = Value::kNull;
      return word("null");
    }
    return number(v);
  }

  // The text is kept unconverted, so a 64-bit size loses no digits; unsigned_of turns it into a
  // number where one is needed.
  bool number(Value* v) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                               s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
      ++at_;
    }
    // Any character that starts no JSON value ends up here with nothing taken.
    if (at_ == start) return fail("not JSON");
    v->kind = Value::kNumber;
    v->text = s_.substr(start, at_ - start);
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(unsigned* out) {
    // The position never passes the end of the text, so the subtraction cannot wrap.
    if (s_.size() - at_ < 4) return fail("the text ends early");
    unsigned n = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(s_[at_++]);
      if (d < 0) return fail("a bad \\u escape");
      n = n * 16 + static_cast<unsigned>(d);
    }
    *out = n;
    return true;
  }
  static void put_utf8(unsigned cp, std::string* out) {
    // The lead byte tells the length and each later byte carries six bits: 0xE9 gives 0xC3 (0xC0 |
    // 3) and 0xA9 (0x80 | 0x29).
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the last byte leaves the loop and is told as a text ending inside a string.
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            unsigned low = 0;
            if (!hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a bad surrogate pair");
            // Each half brings ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(cp, out);
          break;
        }
        default:
          return fail("a bad escape in a string");
      }
    }
    return fail("the text ends inside a string");
  }

  bool array(Value* v, bool keep, int depth) {
    v->kind = Value::kArray;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      // The item is added first and filled in place. Reading it adds only to its own items, so the
      // pointer to back() holds meanwhile.
      if (keep) v->items.emplace_back();
      if (!value(keep ? &v->items.back() : nullptr, depth + 1)) return false;
      space();
      if (at_ >= s_.size()) return fail("the text ends early");
      const char c = s_[at_++];
      if (c == ']') return true;
      if (c != ',') return fail("not JSON");
    }
  }

  bool object(Value* v, bool keep, int depth) {
    v->kind = Value::kObject;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      std::string key;
      if (!key_of(&key)) return false;
      if (keep) {
        // Keys and items must grow together, because member() uses a key's index to find its
        // value.
        v->keys.push_back(std::move(key));
        v->items.emplace_back();
      }
      if (!value(keep ? &v->items.back() : nullptr, depth + 1)) return false;
      space();
      if (at_ >= s_.size()) return fail("the text ends early");
      const char c = s_[at_++];
      if (c == '}') return true;
      if (c != ',') return fail("not JSON");
    }
  }

  const std::string& s_;
  size_t at_ = 0;
  std::string error_;
  size_t values_ = 0;  // read in all
  size_t kept_ = 0;    // in the value being kept
};

// A count of bytes: digits alone, at most 2^64 - 1.
bool unsigned_of(const Value* v, uint64_t* out) {
  // Takes nullptr so that member()'s result can be passed straight in. The largest value,
  // 18446744073709551615, has 20 digits.
  if (v == nullptr || v->kind != Value::kNumber || v->text.empty() || v->text.size() > 20) return false;
  uint64_t n = 0;
  for (char c : v->text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps: with n at 1844674407370955161 a last digit 5
    // still fits, and 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *out = n;
  return true;
}

// Takes lower-case digits only, two to a byte: "41" gives 4 * 16 + 1 = 65. An empty text succeeds
// with no bytes, so a caller that needs some must check.
bool bytes_of_hex(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = (hex[i] >= '0' && hex[i] <= '9') ? hex[i] - '0' : (hex[i] >= 'a' && hex[i] <= 'f') ? hex[i] - 'a' + 10 : -1;
    const int lo = (hex[i + 1] >= '0' && hex[i + 1] <= '9')   ? hex[i + 1] - '0'
                   : (hex[i + 1] >= 'a' && hex[i + 1] <= 'f') ? hex[i + 1] - 'a' + 10
                                                              : -1;
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Upper-case digits are refused, so a digest has just one accepted spelling.
bool is_sha256_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Checks name, size and digest in that order and tells only the first that fails. Fields it does
// not look up are ignored.
bool member_of(const Value& e, size_t index, ManifestMember* m, std::string* why) {
  // Counted from 1 for the reader: index 0 is entry 1.
  const std::string where = "its entry " + std::to_string(index + 1);
  // An entry that is no object gives nullptr here and is told as having no name_hex.
  const Value* name = e.kind == Value::kObject ? e.member("name_hex") : nullptr;
  const Value* digest = e.kind == Value::kObject ? e.member("member_sha256") : nullptr;
  if (name == nullptr || name->kind != Value::kString || !bytes_of_hex(name->text, &m->name) || m->name.empty()) {
    *why = where + " has no name_hex of hex digits";
    return false;
  }
  if (!unsigned_of(e.member("member_size"), &m->size)) {
    *why = where + " has no member_size";
    return false;
  }
  if (digest == nullptr || digest->kind != Value::kString || !is_sha256_hex(digest->text)) {
    *why = where + " has no member_sha256 of 64 hex digits";
    return false;
  }
  m->sha256 = digest->text;
  return true;
}

}  // namespace

// Clears members first and fills them only at the end, so a refused manifest leaves the list
// empty. The tests go from the whole to the part: JSON, tag, version, list, then entries.
bool parse_manifest(const std::string& text, std::vector<ManifestMember>* members, std::string* why) {
  Top top;
  members->clear();
  if (!Parser(text).document(&top, why)) return false;
  if (!top.object || top.tag.kind != Value::kString || top.tag.text != kManifestTag) {
    *why = "it is not a manifest of zq export (no \"manifest\": \"zq-manifest\")";
    return false;
  }
  uint64_t version = 0;
  // A missing version is still kNull and a quoted "1" is a string; unsigned_of refuses both.
  if (!unsigned_of(&top.version, &version) || version != kManifestVersion) {
    *why = "its version is not 1, the one this zq reads";
    return false;
  }
  // Only a missing key is told here; "entries" that are not a list come through entry_why. An
  // empty list is accepted and gives no members.
  if (!top.has_entries) {
    *why = "it has no list of entries";
    return false;
  }
  if (!top.entry_why.empty()) {
    *why = top.entry_why;
    return false;
  }
  *members = std::move(top.members);
  return true;
}

}  // namespace zqtool
