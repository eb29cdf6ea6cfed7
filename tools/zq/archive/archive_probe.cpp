#include "archive/archive_probe.h"

#include <cerrno>
#include <cstdint>

#include "platform/file.h"
#include "zq.hpp"

namespace zqtool {

namespace {

// The archive header's length: what the reader needs to find one at 0.
constexpr size_t kHeaderBytes = 15;

}  // namespace

int look_at_target(const std::string& path, Target* target) {
  platform::FileInfo info;
  if (const int err = platform::info_at(path, true, &info)) {
    if (err != ENOENT) return err;
    // Nothing there, or a link that leads nowhere: the archive is made
    // where the link leads, and nothing is lost.
    *target = Target::kNone;
    return 0;
  }
  if (info.kind == platform::FileKind::kDirectory) {
    *target = Target::kDirectory;
    return 0;
  }
  // Never opened unless regular: opening a FIFO would wait for a writer.
  if (info.kind != platform::FileKind::kRegular) {
    *target = Target::kOther;
    return 0;
  }
  if (info.size == 0) {
    *target = Target::kEmpty;
    return 0;
  }
  platform::File file;
  if (const int err = platform::open_for_reading(path, &file)) return err;
  unsigned char head[kHeaderBytes];
  size_t have = 0;
  while (have < sizeof head) {
    const int64_t n = platform::read_some(file.get(), head + have, sizeof head - have);
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  zq::reader reader;
  zq_archive first{};
  const bool archive = zq_reader_open_memory(reader.get(), head, have) == 0 &&
                       zq_reader_next_archive(reader.get(), &first) == 1 && first.offset == 0;
  reader.close();
  *target = archive ? Target::kArchive : Target::kOther;
  return 0;
}

}  // namespace zqtool
