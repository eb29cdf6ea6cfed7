/*
 * Quotes a name for JSON output, keeping printable ASCII and valid UTF-8 and escaping the rest
 * byte by byte.
 */
#include "json.h"

#include <cstdio>

#include "messages.h"

namespace zqtool {

std::string json_string(const std::string& name) {
  std::string out = "\"";
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    size_t n = 1;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && utf8_sequence(name, i, &n)) {
      out.append(name, i, n);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", c);
      out += hex;
      n = 1;
    }
    i += n;
  }
  return out + "\"";
}

}  // namespace zqtool
