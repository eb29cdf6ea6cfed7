/*
 * Hashes an entry's bytes as the reader decodes them, through a callback into a running digest
 * that is finished only when decoding gave no error code, so a damaged entry yields an empty
 * string and a raised status.
 */
#include "digest/entry_digest.h"

#include <cstring>

#include "base/messages.h"
#include "digest/sha256.h"

namespace zqtool {

bool digests_available() {
  std::string why;
  if (sha256_available(&why)) return true;
  report_plain(why);
  raise_status(kFatal);
  return false;
}

std::string entry_sha256(ArchiveReader& reader, const zq_entry& entry, Progress* progress) {
  Progress none;
  Sha256 digest;
  const DecodeResult result = reader.decode_to(
      entry, 0,
      [&digest](const void* bytes, size_t count) {
        // A failed update does not stop the decoding: the digest remembers it, and finish() gives
        // an empty string.
        digest.update(bytes, count);
        return 0;
      },
      progress != nullptr ? progress : &none);
  if (result.library_code != 0) {
    report(reader.path(), "\"" + printable(name_of(entry)) + "\": " + describe_code(result.library_code));
    raise_status(status_of_code(result.library_code));
    return std::string();
  }
  std::string hex = digest.finish();
  if (hex.empty()) {
    report(reader.path(), "\"" + printable(name_of(entry)) + "\": libcrypto failed to make its SHA-256");
    raise_status(kFatal);
  }
  return hex;
}

}  // namespace zqtool
