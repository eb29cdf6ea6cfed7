// Walks every entry of every archive in a file through the reader exports:
// INIT_ZQD, GET_FN_ZQD and NETX_ZQD per archive, NEXT_HDR_ZQD to the next,
// END_ZQD. The tool's own header scan gives each archive's offset, fields and
// entry count, so an archive without entries shows none (GET_FN_ZQD would
// read whatever follows its header).
#pragma once

#include <cstdint>
#include <string>

#include "archive_scan.h"

namespace zqtool {

// A copy of the library's entry record, which later calls overwrite.
struct Entry {
  std::string name;
  uint32_t original_size = 0;
  uint32_t stored_size = 0;
  uint8_t method = 0;
  uint16_t line_length = 0;
  uint16_t crc = 0;
  uint16_t extra_length = 0;
};

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An archive begins; index counts from 0.
  virtual void archive(const ArchiveFacts& facts, int index) {
    (void)facts;
    (void)index;
  }
  // An entry, with the library positioned at its header (HDR_ZQD with its
  // name selects it at once). Returns false to end the walk.
  virtual bool entry(const Entry& entry) = 0;

  // The path the library opened, for messages.
  std::string archive_path;
};

// Walks the archive file named by a command-line argument (".zq" appended as
// the library does). Failures are reported and raise the exit status.
// Returns false when no archive could be read at all.
bool walk_archives(const std::string& argument, WalkVisitor& visitor);

// Reduction in percent, as the library computes it: 100 for an empty entry.
double reduction_of(uint32_t original_size, uint32_t stored_size);

}  // namespace zqtool
