// The library's I/O callbacks (zq_io) over a file of zq's own, at a
// position of their own: positioned reads and writes, so a seek costs no
// system call. A writer's commit cuts the file at the archive's end, then
// calls the given step (putting the file in place), if any.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/file.h"
#include "zq.h"

namespace zqtool {

class FileIo {
 public:
  explicit FileIo(platform::Handle file, std::function<int(uint64_t size)> then = nullptr)
      : file_(file), then_(std::move(then)) {}
  FileIo(const FileIo&) = delete;
  FileIo& operator=(const FileIo&) = delete;

  // Callbacks on this object, which must outlive the reader or writer.
  zq_io io() { return zq_io{this, read, write, seek, commit, nullptr}; }
  // The end of the furthest write so far.
  uint64_t written_end() const { return written_end_; }

 private:
  static int64_t read(void* context, void* buffer, size_t size);
  static int64_t write(void* context, const void* buffer, size_t size);
  static int64_t seek(void* context, int64_t offset, int whence);
  static int commit(void* context, uint64_t size);

  platform::Handle file_;
  std::function<int(uint64_t)> then_;
  uint64_t position_ = 0;
  uint64_t written_end_ = 0;
};

}  // namespace zqtool
