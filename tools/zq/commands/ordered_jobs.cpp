#include "commands/ordered_jobs.h"

#include "platform/cleanup.h"
#include "platform/threads.h"

namespace zqtool {

unsigned worker_count(unsigned jobs) {
  unsigned n = jobs;
  if (n == 0) {
    // Past about ten workers more threads take longer: the workers of
    // create wait for the main thread, which alone takes the entries back
    // in order and appends them to the archive, and those of extract for
    // the target directory's lock, which each new file takes; more of them
    // only contend for those and for the cores.
    n = platform::hardware_threads();
    if (n > kDefaultMostWorkers) n = kDefaultMostWorkers;
  }
  if (n == 0) n = 1;
  // One cleanup slot is the main thread's.
  const unsigned most = static_cast<unsigned>(platform::kCleanupSlots - 1);
  return n < most ? n : most;
}

}  // namespace zqtool
