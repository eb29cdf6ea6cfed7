// A number for the calling thread, for names that threads running at the
// same time must not share (the temporary file beside an archive).
#pragma once

#include <cstdint>

namespace zq {

// Made from what every POSIX system has: the process id mixed with the
// thread's turn among the threads of this process that asked (1 for the
// first). Two threads that run at the same time in one process always get
// different numbers; a thread keeps its number, except in the child of a
// fork, which gets a number of its own on its first call. Numbers of
// different processes rarely meet, and a name taken by another is skipped
// anyway. Allocates nothing and starts no thread.
uint32_t portable_thread_id();

}  // namespace zq
