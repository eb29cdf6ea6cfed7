/*
 * Puts the library's global state back to zero between tests and injects single file errors into
 * it. The injector copies the native operation table, replaces the entries that can fail and
 * installs the copy. Its settings and call count are globals shared by all instances, so only one
 * injector can be in use at a time.
 */
#include "support/library_state.h"

#include <cstring>

#include "legacy/instances.h"
#include "reader/directory.h"
#include "writer/session.h"

namespace zqtest {

void reset_library() {
  // The replaced table goes first, so that an injected error cannot strike the cleanup below. The
  // memset comes last because it wipes the session state that the cleanup needs.
  zq::set_file_ops(nullptr);
  // Whatever a test left open is given up as a host's abandoned session
  // would be: the reader's file closed, the writer's temporary removed.
  zq::reader_abandon(zq::g_legacy.reader);
  zq::writer_abort(zq::g_legacy.writer);
  std::memset(&zq::g_legacy, 0, sizeof zq::g_legacy);
}

namespace {

Op g_op;
int g_error;
int g_on_call;
int g_calls;
zq::FileOps g_table;

bool hit(Op op) {
  if (op != g_op) return false;
  // Only calls of the chosen operation count, and equality makes the failure happen once: with
  // on_call 2 the first call passes, the second fails and the third passes again.
  return ++g_calls == g_on_call;
}

const zq::FileOps& native() { return zq::native_file_ops(); }

}  // namespace

FailingFileOps::FailingFileOps(Op op, int error, int on_call) {
  g_op = op;
  g_error = error;
  g_on_call = on_call;
  g_calls = 0;
  // Starting from a full copy keeps the entries not replaced below, such as thread_id, native.
  g_table = native();
  g_table.open_read = [](const char* p, zq::FileHandle* h) {
    return hit(Op::open_read) ? g_error : native().open_read(p, h);
  };
  g_table.create_exclusive = [](const char* p, zq::FileHandle* h) {
    return hit(Op::create_exclusive) ? g_error : native().create_exclusive(p, h);
  };
  g_table.read = [](zq::FileHandle h, void* b, uint32_t n, uint32_t* got) {
    // A failing read reports zero bytes and never reaches the file, so the file position does not
    // move.
    if (hit(Op::read)) {
      *got = 0;
      return g_error;
    }
    return native().read(h, b, n, got);
  };
  g_table.write = [](zq::FileHandle h, const void* b, uint32_t n, uint32_t* put) {
    if (hit(Op::write)) {
      *put = 0;
      return g_error;
    }
    return native().write(h, b, n, put);
  };
  g_table.seek = [](zq::FileHandle h, int64_t o, zq::SeekFrom f, uint64_t* pos) {
    return hit(Op::seek) ? g_error : native().seek(h, o, f, pos);
  };
  g_table.sync = [](zq::FileHandle h) { return hit(Op::sync) ? g_error : native().sync(h); };
  g_table.close = [](zq::FileHandle h) {
    if (hit(Op::close)) {
      native().close(h);  // the descriptor is gone either way
      return g_error;
    }
    return native().close(h);
  };
  // An injected failure here skips the native call, so the file stays on disk as it was.
  g_table.remove = [](const char* p) { return hit(Op::remove) ? g_error : native().remove(p); };
  g_table.rename_replace = [](const char* a, const char* b) {
    return hit(Op::rename_replace) ? g_error : native().rename_replace(a, b);
  };
  g_table.mark_live = [](zq::FileHandle h, const char* p, zq::FileHandle* mark) {
    return hit(Op::mark_live) ? g_error : native().mark_live(h, p, mark);
  };
  g_table.remove_abandoned = [](const char* p) {
    return hit(Op::remove_abandoned) ? g_error : native().remove_abandoned(p);
  };
  g_table.final_target = [](const char* p, char* t, uint32_t n) {
    return hit(Op::final_target) ? g_error : native().final_target(p, t, n);
  };
  g_table.copy_attributes = [](const char* f, zq::FileHandle h) {
    return hit(Op::copy_attributes) ? g_error : native().copy_attributes(f, h);
  };
  zq::set_file_ops(&g_table);
}

FailingFileOps::~FailingFileOps() { zq::set_file_ops(nullptr); }

int FailingFileOps::calls() const { return g_calls; }

}  // namespace zqtest
