#include <cstring>

#include "platform/leftovers.h"

namespace zqtool::platform {

namespace {

// Digits, at least one, from p; the first byte after them.
const char* skip_digits(const char* p) {
  const char* start = p;
  while (*p >= '0' && *p <= '9') ++p;
  return p == start ? nullptr : p;
}

bool is_writer_temp(const char* name) {
  if (std::strncmp(name, "ZQTMP", 5) != 0 || name[5] < 'a' || name[5] > 'z') return false;
  for (int i = 6; i < 11; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name[11] == '\0';
}

}  // namespace

LeftoverForm leftover_form(const char* name) {
  if (is_writer_temp(name)) return LeftoverForm::kFile;
  // ".zq-" digits "-" digits, then ".tmp" or ".d".
  if (std::strncmp(name, ".zq-", 4) != 0) return LeftoverForm::kNone;
  const char* p = skip_digits(name + 4);
  if (p == nullptr || *p != '-') return LeftoverForm::kNone;
  p = skip_digits(p + 1);
  if (p == nullptr) return LeftoverForm::kNone;
  if (std::strcmp(p, ".tmp") == 0) return LeftoverForm::kFile;
  if (std::strcmp(p, ".d") == 0) return LeftoverForm::kDirectory;
  return LeftoverForm::kNone;
}

}  // namespace zqtool::platform
