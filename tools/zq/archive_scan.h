// The tool's own look at archive headers. The C interface hides an archive's
// offset and header fields, which `zq info` shows and which the directory
// walk needs (an archive without entries must not be listed), so the tool
// reads the 15 header bytes itself with the same signature scan the reader
// uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

struct ArchiveFacts {
  uint64_t offset = 0;  // of the signature
  uint8_t format_version = 0;
  uint8_t writer_level = 0;
  uint8_t variant = 0;
  uint8_t ebcdic_names = 0;
  uint8_t byte_order = 0;
  uint8_t no_verify = 0;
  uint16_t entry_count = 0;
};

// An archive file opened read-only by the tool, beside the library's own
// handle.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // 0, or the errno of the open.
  int open(const std::string& path);

  // Looks for the archive signature (0x06 "MIRAB" 0x1A) at every offset from
  // `from` on and reads the header after it. Returns true with *facts filled
  // when a whole header was found (whatever its format version), false when
  // the file ends first or cannot be read.
  // Successive scans move forward through one cached block, so a file made
  // of many small archives is read once, not once per archive.
  bool scan(uint64_t from, ArchiveFacts* facts);

 private:
  // Makes the cache hold the file from `from` on; false when it cannot be
  // read. The cache may end short of a full block at the end of the file.
  bool fill(uint64_t from);

  int fd_ = -1;
  std::vector<uint8_t> block_;
  uint64_t block_start_ = 0;
  size_t block_length_ = 0;
};

}  // namespace zqtool
