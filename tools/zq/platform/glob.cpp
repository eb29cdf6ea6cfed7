#include "platform/glob.h"

#include <cstring>

namespace zqtool {

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool in_class(const char* name, size_t length, unsigned char c) {
  auto is = [&](const char* word) { return length == std::strlen(word) && std::memcmp(name, word, length) == 0; };
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool digit = c >= '0' && c <= '9';
  if (is("alpha")) return alpha;
  if (is("digit")) return digit;
  if (is("alnum")) return alpha || digit;
  if (is("upper")) return c >= 'A' && c <= 'Z';
  if (is("lower")) return c >= 'a' && c <= 'z';
  if (is("space")) return c == ' ' || (c >= '\t' && c <= '\r');
  if (is("blank")) return c == ' ' || c == '\t';
  if (is("punct")) return c > 0x20 && c < 0x7F && !alpha && !digit;
  if (is("print")) return c >= 0x20 && c < 0x7F;
  if (is("graph")) return c > 0x20 && c < 0x7F;
  if (is("cntrl")) return c < 0x20 || c == 0x7F;
  if (is("xdigit")) return digit || (lower(c) >= 'a' && lower(c) <= 'f');
  return false;
}

// The set that starts at p[at] (just after "["), tried on c. *end receives
// the index after its "]"; false with *end = npos when the set has no "]",
// so that the "[" stands for itself.
bool set_matches(const std::string& p, size_t at, unsigned char c, bool fold, size_t* end) {
  size_t i = at;
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < p.size()) {
    if (p[i] == ']' && !first) {
      *end = i + 1;
      return found != negate;
    }
    first = false;
    if (p[i] == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const size_t close = p.find(":]", i + 2);
      if (close != std::string::npos) {
        const char* name = p.data() + i + 2;
        const size_t length = close - (i + 2);
        if (in_class(name, length, c)) found = true;  // the byte as it is, folded or not
        i = close + 2;
        continue;
      }
    }
    unsigned char lo = static_cast<unsigned char>(p[i]);
    if (lo == '\\' && i + 1 < p.size()) lo = static_cast<unsigned char>(p[++i]);
    ++i;
    unsigned char hi = lo;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      hi = static_cast<unsigned char>(p[i + 1]);
      i += 2;
      if (hi == '\\' && i < p.size()) hi = static_cast<unsigned char>(p[i++]);
    }
    // Folded, the byte and both ends of the range are lower-cased.
    if (fold) {
      lo = lower(lo);
      hi = lower(hi);
    }
    const unsigned char x = fold ? lower(c) : c;
    if (lo <= x && x <= hi) found = true;
  }
  *end = std::string::npos;
  return false;
}

bool same_byte(unsigned char a, unsigned char b, bool fold) { return a == b || (fold && lower(a) == lower(b)); }

}  // namespace

bool glob_matches(const std::string& pattern, const std::string& name, bool fold) {
  // Backtracking to the last "*" only: each "*" takes the shortest run
  // that lets the rest match, so the work stays within the product of the
  // two lengths whatever the pattern.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      const unsigned char c = static_cast<unsigned char>(name[n]);
      if (pc == '*') {
        star = ++p;
        star_n = n;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pc == '[') {
        size_t end = 0;
        const bool hit = set_matches(pattern, p + 1, c, fold, &end);
        if (end != std::string::npos) {
          if (hit) {
            p = end;
            ++n;
            continue;
          }
        } else if (c == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pc == '\\') {
        // A "\" at the end escapes nothing and matches nothing.
        if (p + 1 < pattern.size() && same_byte(static_cast<unsigned char>(pattern[p + 1]), c, fold)) {
          p += 2;
          ++n;
          continue;
        }
      } else if (same_byte(static_cast<unsigned char>(pc), c, fold)) {
        ++p;
        ++n;
        continue;
      }
    }
    if (star == std::string::npos) return false;
    p = star;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace zqtool
