/*
 * Puts a name in JSON quotes, with escape_bytes doing the escaping.
 */
#include "archive/json.h"

#include "base/messages.h"

namespace zqtool {

std::string json_string(const std::string& name) {
  return "\"" + escape_bytes(name, "\\u%04X", "\"\\") + "\"";
}

}  // namespace zqtool
