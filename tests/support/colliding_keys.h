// Input made to defeat the method-18 encoder's hash table, for the tests
// and the benchmarks.
#pragma once

#include "support/archive_builder.h"

namespace zqtest {

// After some random bytes have assigned a few thousand codes, the data makes
// the dictionary assign, up to code 30000, strings whose home slot (by the
// library's own hash) lies in the first 1024 slots of the table, so that
// their windows fill and most of them spill into the fallback lists; then
// it seeks those strings again, in three rounds, until code 32000. It stays
// within one dictionary (no clear comes), so the encoder's state after it
// shows what it did. About 48 KB, of which some 11000 strings end up in the
// fallback lists.
Bytes colliding_keys();

}  // namespace zqtest
