/*
 * Opens libarchive while zq runs and hands a command the table of its functions, or reports why
 * there is none. The first call fills one table that later calls share, and a failed attempt is
 * remembered the same way. A build without the headers gets a load_libarchive that reports and
 * returns nullptr.
 */
#include "commands/export_libarchive.h"

#include "base/messages.h"
#include "platform/shared_library.h"

namespace zqtool {

#if defined(ZQ_HAVE_LIBARCHIVE)

namespace {

struct Loaded {
  LibArchive functions;
  std::string why;  // empty once loaded
};

// A local static is initialized once even when threads race to it, so the reference stays good
// until the program ends.
const Loaded& loaded() {
  static const Loaded once = [] {
    Loaded l;
    std::string reason;
    void* library = platform::load_library(ZQ_LIBARCHIVE_NAME, &reason);
    if (library == nullptr) {
      l.why = "libarchive (" ZQ_LIBARCHIVE_NAME ") could not be loaded: " + reason +
              " (Debian: apt-get install libarchive13)";
      return l;
    }
// The return leaves the lambda at the first function not found; why is then set, so
// load_libarchive never hands out the half-filled table.
#define ZQ_LIBARCHIVE_LOAD(f)                                                                            \
  l.functions.f = reinterpret_cast<decltype(&::f)>(platform::library_function(library, #f));            \
  if (l.functions.f == nullptr) {                                                                        \
    l.why = ZQ_LIBARCHIVE_NAME " lacks the function " #f "; zq needs libarchive 3.3.3 or later";        \
    return l;                                                                                            \
  }
    ZQ_LIBARCHIVE_FUNCTIONS(ZQ_LIBARCHIVE_LOAD)
#undef ZQ_LIBARCHIVE_LOAD
    return l;
  }();
  return once;
}

}  // namespace

const LibArchive* load_libarchive(const char* command) {
  const Loaded& l = loaded();
  if (l.why.empty()) return &l.functions;
  report_plain(std::string(command) + " needs " + l.why);
  raise_status(kFatal);
  return nullptr;
}

#else

const LibArchive* load_libarchive(const char* command) {
  report_plain(std::string(command) +
               " is not available: this zq was built without libarchive, whose headers it needs when it is "
               "built (Debian: libarchive-dev)");
  raise_status(kFatal);
  return nullptr;
}

#endif

}  // namespace zqtool
