// The one set of library state. Zero-initialised static storage: at load no
// session is open, the last-error code is 0 and the reduction figure 0.0.
#include "frame/state.h"

namespace zq {

LibraryState g_lib;

}  // namespace zq
