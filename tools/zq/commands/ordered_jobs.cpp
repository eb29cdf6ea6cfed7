#include "commands/ordered_jobs.h"

#include "files/cleanup.h"

namespace zqtool {

unsigned worker_count(unsigned jobs) {
  unsigned n = jobs != 0 ? jobs : std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  // One cleanup slot is the main thread's.
  const unsigned most = static_cast<unsigned>(kCleanupSlots - 1);
  return n < most ? n : most;
}

}  // namespace zqtool
