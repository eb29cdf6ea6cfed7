// SHA-256 of entry bytes, for --digest and the export manifest, from
// OpenSSL's libcrypto: a well-kept implementation that every distribution
// ships, whose EVP interface takes the processor's SHA instructions where
// there are any. zq loads it when a digest is first asked for
// (platform/shared_library.h); a zq built without its headers has none.
#pragma once

#include <cstddef>
#include <string>

namespace zqtool {

// Whether digests can be made: true, or false with what is missing in *why
// (a sentence that names the package or the library to install).
bool sha256_available(std::string* why);

// One running digest, to be made once sha256_available() said true: made
// otherwise, it calls nothing of libcrypto and finish() gives "".
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, size_t count);
  // The digest of everything given, as 64 lower-case hex digits; "" when
  // libcrypto failed on the way (it reports no reason zq could act on). The
  // object is done afterwards.
  std::string finish();

 private:
  void* context_;  // libcrypto's EVP_MD_CTX
  bool failed_ = false;
};

// The SHA-256 of bytes as lower-case hex, "" as finish() gives it.
std::string sha256_hex(const void* bytes, size_t count);

}  // namespace zqtool
