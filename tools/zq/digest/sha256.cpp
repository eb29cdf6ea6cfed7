/*
 * Computes SHA-256 with libcrypto functions looked up at run time; built without libcrypto, it
 * yields only empty digests. The first call to crypto() fills one table that every digest shares,
 * and an empty why there means that all the functions were found. In each digest failed_ latches
 * the first error, after which update() and finish() call nothing in libcrypto.
 */
#include "digest/sha256.h"

#if defined(ZQ_HAVE_LIBCRYPTO)
#include <openssl/evp.h>

#include "base/messages.h"
#include "platform/shared_library.h"
#endif

namespace zqtool {

#if defined(ZQ_HAVE_LIBCRYPTO)

namespace {

// The functions of libcrypto zq calls, typed from its own header.
#define ZQ_LIBCRYPTO_FUNCTIONS(X) \
  X(EVP_MD_CTX_new)               \
  X(EVP_MD_CTX_free)              \
  X(EVP_sha256)                   \
  X(EVP_DigestInit_ex)            \
  X(EVP_DigestUpdate)             \
  X(EVP_DigestFinal_ex)

struct Crypto {
#define ZQ_FIELD(f) decltype(&::f) f = nullptr;
  ZQ_LIBCRYPTO_FUNCTIONS(ZQ_FIELD)
#undef ZQ_FIELD
  std::string why;  // empty once loaded
};

// Loaded on first use, once for every thread.
const Crypto& crypto() {
  static const Crypto loaded = [] {
    Crypto c;
    std::string reason;
    void* library = platform::load_library(ZQ_LIBCRYPTO_NAME, &reason);
    if (library == nullptr) {
      c.why = "SHA-256 needs OpenSSL's libcrypto (" ZQ_LIBCRYPTO_NAME "), which could not be loaded: " + reason;
      return c;
    }
#define ZQ_LOAD(f)                                                                                 \
  c.f = reinterpret_cast<decltype(&::f)>(platform::library_function(library, #f));                 \
  if (c.f == nullptr) {                                                                            \
    c.why = "SHA-256 needs OpenSSL's libcrypto, and " ZQ_LIBCRYPTO_NAME " lacks its function " #f; \
    return c;                                                                                      \
  }
    // Returns at the first function not found, leaving the later pointers null, so why must be
    // tested before any of them is called.
    ZQ_LIBCRYPTO_FUNCTIONS(ZQ_LOAD)
#undef ZQ_LOAD
    return c;
  }();
  return loaded;
}

}  // namespace

bool sha256_available(std::string* why) {
  *why = crypto().why;
  return why->empty();
}

// A digest made where libcrypto did not load is one that failed: finish()
// gives "", and no function of libcrypto is called.
Sha256::Sha256() : context_(nullptr) {
  const Crypto& c = crypto();
  if (!c.why.empty()) {
    failed_ = true;
    return;
  }
  context_ = c.EVP_MD_CTX_new();
  // The null test comes first, so || skips the initialization when there is no context. These
  // calls return 1 on success.
  failed_ = context_ == nullptr ||
            c.EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), c.EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
  // Tests the pointer and not failed_, since finish() sets failed_ even on success and the context
  // must still be freed.
  if (context_ != nullptr && crypto().why.empty()) crypto().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::update(const void* bytes, size_t count) {
  if (!failed_ && count > 0) {
    failed_ = crypto().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, count) != 1;
  }
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Testing failed_ first keeps a context from being finalized twice. The 32 bytes required here
  // become 64 hex digits.
  if (failed_ || crypto().EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1 ||
      length != 32) {
    failed_ = true;
    return std::string();
  }
  failed_ = true;  // done: a second finish gives nothing
  return hex_of(std::string(reinterpret_cast<const char*>(digest), length));
}

#else  // built without libcrypto

bool sha256_available(std::string* why) {
  *why = "zq was built without SHA-256 digests: they need OpenSSL's libcrypto and its headers when zq is built "
         "(Debian: libssl-dev)";
  return false;
}

Sha256::Sha256() : context_(nullptr), failed_(true) {}
Sha256::~Sha256() = default;
void Sha256::update(const void*, size_t) {}
std::string Sha256::finish() { return std::string(); }

#endif

// With a count of 0, update() does nothing and finish() gives the digest of empty input, not an
// empty string, unless libcrypto failed.
std::string sha256_hex(const void* bytes, size_t count) {
  Sha256 digest;
  digest.update(bytes, count);
  return digest.finish();
}

}  // namespace zqtool
