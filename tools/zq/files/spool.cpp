/*
 * Copies streams in 64 KiB pieces through the platform layer, to an open handle or to a new
 * private file. Errors are returned as positive errno values, while read_some reports them
 * negated.
 */
#include "files/spool.h"

#include <cerrno>
#include <vector>

#include "platform/temp_file.h"

namespace zqtool {

int copy_all(platform::Handle from, platform::Handle to, bool* failed_write) {
  *failed_write = false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int64_t n = platform::read_some(from, buffer.data(), buffer.size());
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return 0;
    if (int err = platform::write_all(to, buffer.data(), static_cast<size_t>(n))) {
      *failed_write = true;
      return err;
    }
  }
}

int spool_to_private_file(platform::Handle from, uint64_t limit, platform::File* spool, uint64_t* size) {
  *size = 0;
  // Kept local until all has succeeded, so an early return leaves the caller's *spool untouched.
  platform::File file;
  if (int err = platform::private_temp_file(&file)) return err;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int64_t n = platform::read_some(from, buffer.data(), buffer.size());
    if (n < 0) return static_cast<int>(-n);
    // Tested before writing, so the file never holds more than limit bytes.
    if (n > 0 && *size + static_cast<uint64_t>(n) > limit) return EFBIG;
    if (n == 0) break;
    if (int err = platform::write_all(file.get(), buffer.data(), static_cast<size_t>(n))) return err;
    *size += static_cast<uint64_t>(n);
  }
  if (int err = platform::rewind(file.get())) return err;
  *spool = std::move(file);
  return 0;
}

}  // namespace zqtool
