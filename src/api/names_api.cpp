// The handle API's figures of entries: the name a path gives, which names
// the writer takes by default, and where an entry's extra area stands.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "format/entry_names.h"
#include "format/headers.h"
#include "zq.h"

extern "C" {

ZQ_API int zq_entry_name_of(const char* path, char* out, size_t size) {
  if (path == nullptr || (out == nullptr && size != 0)) return -EINVAL;
  const char* name = zq::entry_name_of(path);
  const size_t length = std::strlen(name);
  // A path of more than INT_MAX bytes gives no length an int holds.
  if (length > static_cast<size_t>(INT32_MAX)) return -ERANGE;
  if (out == nullptr) return static_cast<int>(length);
  if (size <= length) {
    if (size != 0) out[0] = '\0';
    return -ERANGE;
  }
  std::memcpy(out, name, length + 1);
  return static_cast<int>(length);
}

ZQ_API int zq_entry_name_check(const char* name) {
  if (name == nullptr) return -EINVAL;
  return -zq::entry_name_problem(name);
}

ZQ_API uint64_t zq_entry_extra_offset(const zq_entry* entry) {
  constexpr uint64_t kHeader = zq::kEntryHeaderSize;
  if (entry == nullptr || entry->header_offset > UINT64_MAX - kHeader) return UINT64_MAX;
  return entry->header_offset + kHeader;
}

}  // extern "C"
