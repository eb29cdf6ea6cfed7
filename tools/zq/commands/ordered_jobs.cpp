#include "commands/ordered_jobs.h"

#include "platform/cleanup.h"
#include "platform/threads.h"

namespace zqtool {

unsigned worker_count(unsigned jobs) {
  unsigned n = jobs;
  if (n == 0) {
    // The main thread alone hands the entries out and takes them back in
    // order (create appends every entry to the archive); past about eight
    // workers it is the one they wait for, and more of them only contend
    // for it and for the cores, so that more threads take longer.
    n = platform::hardware_threads();
    if (n > kDefaultMostWorkers) n = kDefaultMostWorkers;
  }
  if (n == 0) n = 1;
  // One cleanup slot is the main thread's.
  const unsigned most = static_cast<unsigned>(platform::kCleanupSlots - 1);
  return n < most ? n : most;
}

}  // namespace zqtool
