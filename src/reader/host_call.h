// How the reader calls a host's OutputCallback, one byte per call.
#pragma once

#include <cstdint>

#include "zqwin32.h"

namespace zq {

// Hands one byte to the host's OutputCallback; the only call of it, once
// per delivered byte.
#if defined(_WIN32) && defined(__i386__)
// OutputCallback is declared __stdcall (the callee pops its argument), but
// 32-bit Windows hosts in the field also pass __cdecl functions (the caller
// pops). Whichever the callback is, the stack pointer is kept in esi, which
// both conventions preserve, and put back after the call, so the argument is
// dropped exactly once either way. The stack is aligned to 16 bytes at the
// call, as compilers that keep that alignment expect. The argument is pushed
// and the function called from registers only: no operand may address the
// stack while esp is moved. eax, ecx and edx are free for the callee in both
// conventions.
inline void call_host(OutputCallback callback, uint8_t byte) {
  uintptr_t function = reinterpret_cast<uintptr_t>(callback);
  uint32_t argument = byte;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %%ecx\n\t"
      "call *%%eax\n\t"
      "movl %%esi, %%esp"
      : "+a"(function), "+c"(argument)
      :
      : "edx", "esi", "memory", "cc");
}
#else
inline void call_host(OutputCallback callback, uint8_t byte) { callback(byte); }
#endif

}  // namespace zq
