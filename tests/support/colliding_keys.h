// Input made to defeat the method-18 encoder's hash table, for the tests
// and the benchmarks.
#pragma once

#include "support/archive_builder.h"

namespace zqtest {

// After some random bytes have assigned a few thousand codes, the data makes
// the dictionary assign as many strings as it can whose home slot (by the
// library's own hash) lies in one band of four slots, so that their windows
// fill and strings spill into the fallback lists; then it seeks those
// strings again, three times over. It stays within one dictionary (no clear
// comes), so the encoder's state after it shows what it did. About 300 KB.
Bytes colliding_keys();

}  // namespace zqtest
