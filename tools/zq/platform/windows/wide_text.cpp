/*
 * Converts text between UTF-8 and UTF-16 and turns UTF-8 paths into the form the wide file calls
 * take. Each conversion calls the system twice, first for the length and then to fill a string of
 * that size. file_path widens first, then makes a path of 248 units or more absolute and prefixes
 * it, so that it may pass MAX_PATH.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <vector>

namespace zqtool::win {

namespace {

// Paths from this length on take the long form: a directory's path must
// leave room for a name of 8.3 characters under the classic limit.
constexpr size_t kLongFrom = MAX_PATH - 12;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring widen(const std::string& utf8, bool* exact) {
  if (exact != nullptr) *exact = true;
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  DWORD flags = MB_ERR_INVALID_CHARS;
  // Zero means malformed UTF-8: the second try replaces the bad bytes instead of failing, and
  // exact tells the caller so.
  if (n == 0) {
    if (exact != nullptr) *exact = false;
    flags = 0;
    n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

std::wstring file_path(const std::string& utf8) {
  std::wstring path = widen(utf8);
  if (path.size() < kLongFrom || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::vector<wchar_t> full(need + 1);
  const DWORD got = ::GetFullPathNameW(path.c_str(), need + 1, full.data(), nullptr);
  // On success got leaves out the terminator that need counts; a larger value means the buffer was
  // too small, and the path goes back unprefixed.
  if (got == 0 || got > need) return path;
  std::wstring absolute(full.data(), got);
  if (absolute.size() > 2 && is_separator(absolute[0]) && is_separator(absolute[1])) {
    // \\server\share\a becomes \\?\UNC\server\share\a.
    return L"\\\\?\\UNC\\" + absolute.substr(2);  // \\server\share\...
  }
  return L"\\\\?\\" + absolute;
}

}  // namespace zqtool::win
