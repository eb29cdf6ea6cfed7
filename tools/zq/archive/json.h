// JSON text for `zq list --json`.
#pragma once

#include <string>

namespace zqtool {

// name as a JSON string literal, quotes included. Entry names are bytes:
// valid UTF-8 passes through, and every other byte from 0x80 up is taken as
// the Latin-1 character of that value (\u0080 to \u00FF), so the document is
// always valid UTF-8 and each byte of the name stays recoverable.
std::string json_string(const std::string& name);

}  // namespace zqtool
