// read_entry in C++ through zq.hpp: prints what examples/consumer/read_entry
// prints (the version, one line per entry, then the named entry's bytes).
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>

#include "zq.hpp"
#include "zq_version.h"

// Lists and extracts in a single walk, so the named entry's bytes follow its own line and come
// before the lines of later entries. Exits with 2 on wrong usage, 1 when opening, walking or
// reading fails or no name matches, else 0.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_entry_cxx ARCHIVE NAME\n");
    return 2;
  }
  std::printf("zqwin32 %s\n", ZQ_VERSION_STRING);
  zq::reader r;
  if (auto ec = r.open(argv[1])) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  bool found = false;
  auto list = r.entries();
  for (const zq::entry& e : list) {
    std::printf("%s %lu\n", e.name, static_cast<unsigned long>(e.original_size));
    if (std::strcmp(e.name, argv[2]) != 0) continue;
    // The walk goes on after a match, so a second entry of the same name is written out too.
    found = true;
    std::fflush(stdout);
    auto ec = r.read(e, 0, [](std::span<const std::byte> block) {
      std::fwrite(block.data(), 1, block.size(), stdout);
    });
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", argv[2], ec.message().c_str());
      return 1;
    }
  }
  // A walk cut short by a fault also just ends the loop, so this is checked before a missing name
  // is reported.
  if (list.error()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], list.error().message().c_str());
    return 1;
  }
  if (!found) std::fprintf(stderr, "%s: no such entry\n", argv[2]);
  return found ? 0 : 1;
}
