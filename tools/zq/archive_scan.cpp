#include "archive_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zqtool {

namespace {

constexpr uint8_t kSignature[7] = {0x06, 'M', 'I', 'R', 'A', 'B', 0x1A};
constexpr size_t kHeaderSize = 15;
constexpr size_t kBlock = 1 << 16;

}  // namespace

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ArchiveFile::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ < 0 ? errno : 0;
}

bool ArchiveFile::scan(uint64_t from, ArchiveFacts* facts) {
  if (fd_ < 0) return false;
  // Blocks overlap by kHeaderSize - 1 bytes, so a header that straddles two
  // blocks is seen whole in the later one.
  std::vector<uint8_t> block(kBlock + kHeaderSize);
  uint64_t start = from;
  for (;;) {
    ssize_t got = ::pread(fd_, block.data(), block.size(), static_cast<off_t>(start));
    if (got < 0 && errno == EINTR) continue;
    if (got < static_cast<ssize_t>(kHeaderSize)) return false;
    size_t have = static_cast<size_t>(got);
    for (size_t i = 0; i + kHeaderSize <= have; ++i) {
      if (block[i] != kSignature[0] || std::memcmp(&block[i], kSignature, sizeof kSignature) != 0) continue;
      const uint8_t* h = &block[i];
      facts->offset = start + i;
      facts->format_version = h[7];
      facts->writer_level = h[8];
      facts->variant = h[9];
      facts->ebcdic_names = h[10];
      facts->byte_order = h[11];
      facts->no_verify = h[12];
      facts->entry_count = h[11] != 0 ? static_cast<uint16_t>(h[13] | (h[14] << 8))
                                      : static_cast<uint16_t>((h[13] << 8) | h[14]);
      return true;
    }
    if (have < block.size()) return false;
    start += have - (kHeaderSize - 1);
  }
}

}  // namespace zqtool
