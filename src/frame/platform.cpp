#include "frame/platform.h"

namespace zq {
namespace {
const FileOps* g_ops = nullptr;  // nullptr: the platform's own
}

const FileOps& file_ops() { return g_ops ? *g_ops : native_file_ops(); }

void set_file_ops(const FileOps* ops) { g_ops = ops; }

}  // namespace zq
