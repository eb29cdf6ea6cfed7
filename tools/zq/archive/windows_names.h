// Entry names that Windows would read as something other than a file of
// that name in the target directory. zq.exe refuses them on extract; the
// check itself is plain string work, so it is built and tested everywhere.
#pragma once

#include <string>

namespace zqtool {

// Why Windows would misread name as a file name, or nullptr when it would
// not. Refused: a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to
// COM9 and LPT1 to LPT9, also with the superscript digits 1 to 3 that
// Windows takes for those, in any case), alone or before an extension or
// trailing spaces ("nul.txt", "Com1 .log"); a name ending in "." or " ",
// which Windows drops; ":", which names a stream of a file; and the
// characters < > " | ? *, which no Windows file name holds.
const char* windows_name_reason(const std::string& name);

}  // namespace zqtool
