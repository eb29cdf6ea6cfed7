#include "commands/ordered_jobs.h"

#include "platform/cleanup.h"
#include "platform/threads.h"

namespace zqtool {

unsigned worker_count(unsigned jobs) {
  unsigned n = jobs != 0 ? jobs : platform::hardware_threads();
  if (n == 0) n = 1;
  // One cleanup slot is the main thread's.
  const unsigned most = static_cast<unsigned>(platform::kCleanupSlots - 1);
  return n < most ? n : most;
}

}  // namespace zqtool
