// Memory for an instance of the library's reader or writer. The handle API
// allocates nothing: its host hands it storage of the size it asks for,
// aligned as zq.h says.
#pragma once

#include <cstddef>
#include <new>

#include "zq.h"

namespace zqtool {

class InstanceMemory {
 public:
  explicit InstanceMemory(size_t size)
      : size_(size), bytes_(::operator new(size, std::align_val_t{ZQ_INSTANCE_ALIGN})) {}
  ~InstanceMemory() { ::operator delete(bytes_, std::align_val_t{ZQ_INSTANCE_ALIGN}); }
  InstanceMemory(const InstanceMemory&) = delete;
  InstanceMemory& operator=(const InstanceMemory&) = delete;

  void* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* bytes_;
};

}  // namespace zqtool
