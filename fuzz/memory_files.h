// A file layer over a few files held in memory, for the fuzz targets: the
// library runs unchanged through zq::set_file_ops, but no run touches the
// disk, so a run costs what the library's own code costs.
//
// The files behave as the platform's do where the library relies on it:
// exclusive create, reads that stop short at the end, writes past the end
// that fill the gap with zeros, rename over an existing name, removal of a
// name while a handle still reads the file, a live writer's mark that
// outlasts the close and that remove_abandoned respects. There are no links,
// permissions or groups. Failures give the errno the platform would
// (ENOENT, EEXIST, EBADF, EBUSY, EINVAL, EMFILE).
//
// A handle the layer never gave out, or one already closed, traps: the
// library promises never to pass a closed slot to the file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/platform.h"

namespace zqfuzz {

using Bytes = std::vector<uint8_t>;

// Installs the in-memory table in place of the platform's and empties every
// file; the destructor puts the platform's table back.
class MemoryFiles {
 public:
  MemoryFiles();
  ~MemoryFiles();
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Removes every file. Traps while a handle is open or a mark live: a run
  // that leaves one has leaked it.
  void clear();
  // Makes a file of that name holding size bytes of data (replacing one of
  // the same name).
  void put(const std::string& name, const uint8_t* data, size_t size);
  // The bytes of the named file, or nullptr when no such file exists.
  const Bytes* find(const std::string& name) const;
  // Names of the files that exist, in no particular order.
  std::vector<std::string> names() const;
  // Handles given out and not yet closed, and live marks not yet released.
  int open_handles() const;
};

}  // namespace zqfuzz
