#if !defined(_WIN32)

#include <unistd.h>

#include <atomic>

#include "frame/thread_identity.h"

namespace zq {
namespace {

// The turns handed out so far; a 32-bit counter is lock-free everywhere.
std::atomic<uint32_t> g_turns{0};

struct ThreadNumber {
  pid_t process;  // the process the number was made in; 0 before the first call
  uint32_t id;
};
thread_local ThreadNumber t_number{0, 0};

// A bijection on 32-bit numbers (the finalizer of a well-known hash) that
// spreads neighbouring inputs apart, so that the low decimal digits, which
// the temporary name keeps, differ too.
constexpr uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  x ^= x >> 16;
  return x;
}

}  // namespace

uint32_t portable_thread_id() {
  const pid_t process = ::getpid();
  if (t_number.process != process) {
    // One process's threads differ in their turn, so in the mixed value:
    // the multiplier is odd, the sum wraps, and mix() loses nothing.
    const uint32_t turn = g_turns.fetch_add(1, std::memory_order_relaxed) + 1;
    t_number = {process, mix(static_cast<uint32_t>(process) * 0x9e3779b1u + turn)};
  }
  return t_number.id;
}

}  // namespace zq

#endif
