// System calls that a signal can interrupt (EINTR) are run again until they
// finish: zq installs signal handlers, and a handled signal must not turn
// into a failed open, rename or link.
#pragma once

#include <cerrno>

namespace zqtool::platform {

template <typename Call>
auto retry_eintr(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace zqtool::platform
