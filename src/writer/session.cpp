#include "writer/session.h"

#include <cerrno>

#include "frame/state.h"

namespace zq {

// The writer is not built yet.
int writer_init(const char*) { return fail(ENOSYS); }
int writer_begin(const char*) { return fail(ENOSYS); }
int writer_feed(const void*, int) { return fail(ENOSYS); }
int writer_finish() { return fail(ENOSYS); }
int writer_restart() { return fail(ENOSYS); }
int writer_end() { return fail(ENOSYS); }

}  // namespace zq
