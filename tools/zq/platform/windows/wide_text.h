// Text between zq and Windows: names and arguments are UTF-8 inside zq and
// UTF-16 at every Windows call.
#pragma once

#include <string>

namespace zqtool::win {

// UTF-8 to UTF-16. Bytes that are not UTF-8 become U+FFFD, as Windows
// converts them; *exact (when given) says whether every byte was UTF-8.
std::wstring widen(const std::string& utf8, bool* exact = nullptr);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(const wchar_t* text, size_t length);
std::string narrow(const std::wstring& text);

// The UTF-16 path for the wide file calls. A path that would reach the
// classic limit of 260 characters is made absolute and given the "\\?\"
// prefix ("\\?\UNC\" for a share), under which Windows takes paths of up
// to 32767 characters and does not trim trailing dots or spaces from their
// components; shorter ones go as they are, so that a relative path stays
// relative to the current directory and "/" works as a separator.
std::wstring file_path(const std::string& utf8);

}  // namespace zqtool::win
