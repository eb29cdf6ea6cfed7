/*
 * Finds archive headers by searching a file's bytes for the signature, through one block cached in
 * memory. scan serves a position from that block when a whole header fits there, and otherwise has
 * fill read a new block starting at that position. open must succeed before scan can find
 * anything.
 */
#include "archive_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "retry.h"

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
  fd_ = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  return fd_ < 0 ? errno : 0;
}

bool ArchiveFile::fill(uint64_t from) {
  block_.resize(kBlock + kHeaderSize);
  block_start_ = from;
  block_length_ = 0;
  // pread may return less than asked, so reading goes on until the block is full: scan takes a
  // short block as the end of the file.
  while (block_length_ < block_.size()) {
    ssize_t got = ::pread(fd_, block_.data() + block_length_, block_.size() - block_length_,
                          static_cast<off_t>(from + block_length_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    block_length_ += static_cast<size_t>(got);
  }
  return true;
}

bool ArchiveFile::scan(uint64_t from, ArchiveFacts* facts) {
  if (fd_ < 0) return false;
  uint64_t position = from;
  for (;;) {
    // Blocks overlap by kHeaderSize - 1 bytes, so a header that straddles
    // two blocks is seen whole in the later one.
    bool cached = position >= block_start_ && position - block_start_ + kHeaderSize <= block_length_;
    // Before the first fill block_length_ is 0, so no position counts as cached.
    if (!cached && !fill(position)) return false;
    size_t i = static_cast<size_t>(position - block_start_);
    if (i + kHeaderSize > block_length_) return false;  // the file ends first
    for (; i + kHeaderSize <= block_length_; ++i) {
      if (block_[i] != kSignature[0] || std::memcmp(&block_[i], kSignature, sizeof kSignature) != 0) continue;
      const uint8_t* h = &block_[i];
      facts->offset = block_start_ + i;
      facts->format_version = h[7];
      facts->writer_level = h[8];
      facts->variant = h[9];
      facts->ebcdic_names = h[10];
      facts->byte_order = h[11];
      facts->no_verify = h[12];
      // A nonzero byte_order means low byte first: bytes 01 02 then give 513, otherwise 258.
      facts->entry_count = h[11] != 0 ? static_cast<uint16_t>(h[13] | (h[14] << 8))
                                      : static_cast<uint16_t>((h[13] << 8) | h[14]);
      return true;
    }
    if (block_length_ < block_.size()) return false;  // that was the end of the file
    // A full block of 65551 bytes leaves i at 65537, so its last 14 bytes are read again.
    position = block_start_ + i;
    fill(position);  // the next block starts with the last kHeaderSize - 1 bytes
    if (block_length_ < kHeaderSize) return false;
  }
}

}  // namespace zqtool
