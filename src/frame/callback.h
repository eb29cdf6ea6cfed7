// How the library calls the host's OutputCallback.
#pragma once

#include "zqwin32.h"

namespace zq {

// Hands one byte to the host.
inline void call_host(OutputCallback callback, uint8_t byte) { callback(byte); }

}  // namespace zq
